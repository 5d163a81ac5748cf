#pragma once

#include <cstddef>
#include <vector>

namespace pelomar {

// Asks the system to back the whole 2 MB pages within [data, data + bytes) with large pages.
// For buffers of many megabytes that are filled right after they are made (a show file read
// whole, the tables read from it): filling them then takes one page fault for every 2 MB
// instead of one for every 4 KB. Smaller buffers and systems without large pages are left
// as they are; the contents never change.
void adviseLargePages(const void* data, std::size_t bytes);

// Reserves room for `count` elements of an empty vector, advised as above.
template <typename T, typename Allocator>
void reserveLarge(std::vector<T, Allocator>& vector, std::size_t count) {
    vector.reserve(count);
    adviseLargePages(vector.data(), vector.capacity() * sizeof(T));
}

}  // namespace pelomar
