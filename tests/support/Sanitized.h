#pragma once

// True in a build with AddressSanitizer or ThreadSanitizer: their shadow memory and
// quarantine count in the process's resident size and their checks multiply CPU time, so
// memory and time bounds that hold in a plain build cannot be asked there.
namespace pelomar::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace pelomar::test
