/*
 * Converts between OSC packets and OSCMessage values, leaving the reading and writing of single
 * values to oscpack. Decoding takes two passes: validatePacket walks the raw bytes with its own
 * bounds checks, and a packet that passes goes to oscpack, whose unchecked accessors then fill the
 * messages. That order must hold, since the second pass relies on the lengths the first one
 * checked. Encoding refuses text holding a NUL, works out the size of the message and lets oscpack
 * write into a buffer of that size. Failures from either direction come back as OSCError,
 * exceptions thrown by oscpack included.
 */
#include "protocols/osc/OSCMessage.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <type_traits>

#include "app/base/ByteOrder.h"
#include "osc/OscOutboundPacketStream.h"
#include "osc/OscReceivedElements.h"

namespace pelomar::osc {

namespace {

// Takes the length without the terminator and leaves room for at least one NUL, so a length of 3
// gives 4, but 4 gives 8 and an empty string still takes 4.
std::size_t paddedStringSize(std::size_t length) { return (length / 4 + 1) * 4; }

OSCError failure(std::string what) { return OSCError{std::move(what)}; }

// Must agree with what encodeOSCMessage streams, because the buffer does not grow. For "/a" with
// an int32 and the string "abcd": address 4, tags ",is" 4, integer 4, string 8, so 20 bytes.
std::size_t encodedSize(const OSCMessage& message) {
    std::size_t size = paddedStringSize(message.address.size()) + paddedStringSize(message.arguments.size() + 1);
    for (const OSCArgument& argument : message.arguments) {
        std::visit(
            [&size](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                // A bool or OSCNil matches no branch and adds nothing: its tag alone carries the
                // value.
                if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, float>) {
                    size += 4;
                } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
                    size += 8;
                } else if constexpr (std::is_same_v<T, std::string>) {
                    size += paddedStringSize(value.size());
                } else if constexpr (std::is_same_v<T, OSCBlob>) {
                    // A size word, then the data rounded up to whole words with no terminator: 5
                    // bytes take 4 + 8, an empty blob just 4.
                    size += 4 + (value.bytes.size() + 3) / 4 * 4;
                }
            },
            argument);
    }
    return size;
}

// The offset past a NUL-terminated, NUL-padded string at offset; nothing when it runs off the
// end or its padding is not all NUL.
std::optional<std::size_t> skipString(ByteView bytes, std::size_t offset) {
    for (std::size_t i = offset; i < bytes.size(); ++i) {
        if (bytes[i] == 0) {
            // The padding counts from the start of the string: one starting at 4 with its NUL at 7
            // ends at 8, with its NUL at 8 it ends at 12.
            const std::size_t end = paddedStringSize(i - offset) + offset;
            if (end > bytes.size()) return std::nullopt;
            // oscpack looks for the end only in each word's last byte.
            if (!std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.begin() + static_cast<std::ptrdiff_t>(end),
                             [](std::uint8_t byte) { return byte == 0; })) {
                return std::nullopt;
            }
            return end;
        }
    }
    // Also reached when offset is already the end of the bytes, so a tag whose string is absent is
    // refused.
    return std::nullopt;
}

// Walks the type tags and the argument data side by side, moving offset past each argument once
// its bytes are known to be there. An empty result means the message passed.
std::optional<OSCError> validateMessage(ByteView bytes) {
    const auto tagsBegin = skipString(bytes, 0);
    if (!tagsBegin) return failure("OSC address not terminated and padded within the packet");
    if (*tagsBegin == bytes.size()) return std::nullopt;  // old senders leave out the type tags
    if (bytes[*tagsBegin] != ',') return failure("OSC type tags missing");
    const auto argumentsBegin = skipString(bytes, *tagsBegin);
    if (!argumentsBegin) return failure("OSC type tags not terminated and padded within the packet");
    std::size_t offset = *argumentsBegin;
    // Subtracting keeps a large count from overflowing a sum. It needs offset to stay within the
    // bytes, which holds because each step is checked before offset moves.
    const auto need = [&](std::size_t count) { return bytes.size() - offset >= count; };
    // Starts after the comma and needs no bound of its own: skipString has already found the NUL
    // that ends the tags.
    for (std::size_t i = *tagsBegin + 1; bytes[i] != 0; ++i) {
        const char tag = static_cast<char>(bytes[i]);
        switch (tag) {
            case 'i': case 'f': case 'c': case 'r': case 'm':
                if (!need(4)) return failure("OSC argument cut off");
                offset += 4;
                break;
            case 'h': case 't': case 'd':
                if (!need(8)) return failure("OSC argument cut off");
                offset += 8;
                break;
            case 's': case 'S': {
                const auto end = skipString(bytes, offset);
                if (!end) return failure("OSC string argument not terminated and padded within the packet");
                offset = *end;
                break;
            }
            case 'b': {
                const std::optional<std::uint32_t> size = readUInt32(bytes, offset);
                if (!size) return failure("OSC argument cut off");
                offset += 4;
                // Widened before adding 3, so that with a 64-bit size_t a size near the 32-bit
                // limit cannot wrap round to a small one.
                const std::size_t padded = (std::size_t{*size} + 3) / 4 * 4;
                // The limit keeps the rounded size within a signed 32-bit integer: 0x7FFFFFFC is
                // already a multiple of 4, while one more would round up to 0x80000000.
                if (*size > 0x7FFFFFFCu || !need(padded)) return failure("OSC blob longer than the packet");
                offset += padded;
                break;
            }
            case 'T': case 'F': case 'N': case 'I': case '[': case ']': break;
            default: return failure(std::string("unknown OSC type tag '") + tag + "'");
        }
    }
    return std::nullopt;
}

// Checks every length, string end and type tag before oscpack sees the bytes: oscpack
// trusts a blob's size and reads past the end of the packet.
std::optional<OSCError> validatePacket(ByteView bytes, int depth) {
    // Comes first because the first byte is read below to tell a bundle from a message.
    if (bytes.empty()) return failure("empty OSC packet");
    if (bytes.size() % 4 != 0) return failure("OSC packet size is not a multiple of 4");
    if (bytes[0] != '#') return validateMessage(bytes);
    // The outermost bundle has depth 1, so eight levels pass and a ninth is refused. A message
    // inside the eighth has depth 9 but has already gone to validateMessage.
    if (depth > kMaxBundleDepth) return failure("OSC bundles nested too deeply");
    static constexpr std::uint8_t kBundleHeader[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
    // The 8-byte header is followed by an 8-byte time tag, so elements start at 16. A bundle of
    // exactly 16 bytes is valid and yields no messages.
    if (bytes.size() < 16 || !std::equal(std::begin(kBundleHeader), std::end(kBundleHeader), bytes.begin())) {
        return failure("malformed OSC bundle header");
    }
    for (std::size_t offset = 16; offset < bytes.size();) {
        const std::optional<std::uint32_t> size = readUInt32(bytes, offset);
        if (!size) return failure("OSC bundle element size cut off");
        offset += 4;
        // With one 12-byte element in a 32-byte bundle, offset goes from 16 to 20, 12 bytes
        // remain, and the loop ends at 32.
        if (*size == 0 || *size % 4 != 0 || *size > bytes.size() - offset) {
            return failure("OSC bundle element size does not fit the bundle");
        }
        // The element sees only its own bytes, so no length inside it can reach into the next
        // element.
        if (auto error = validatePacket(bytes.subspan(offset, *size), depth + 1)) return error;
        offset += *size;
    }
    return std::nullopt;
}

bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// The tag picks the accessor, since the unchecked ones do not test it themselves. Kinds that
// OSCArgument has no alternative for give none, and decodeMessage decides what follows.
std::optional<OSCArgument> decodeArgument(const ::osc::ReceivedMessageArgument& argument) {
    switch (argument.TypeTag()) {
        case ::osc::INT32_TYPE_TAG: return OSCArgument{std::int32_t{argument.AsInt32Unchecked()}};
        case ::osc::FLOAT_TYPE_TAG: return OSCArgument{argument.AsFloatUnchecked()};
        case ::osc::STRING_TYPE_TAG: return OSCArgument{std::string(argument.AsStringUnchecked())};
        // A symbol becomes an ordinary string, so encoding it again sends the tag 's'.
        case ::osc::SYMBOL_TYPE_TAG: return OSCArgument{std::string(argument.AsSymbolUnchecked())};
        case ::osc::INT64_TYPE_TAG: return OSCArgument{std::int64_t{argument.AsInt64Unchecked()}};
        case ::osc::DOUBLE_TYPE_TAG: return OSCArgument{argument.AsDoubleUnchecked()};
        case ::osc::TRUE_TYPE_TAG: return OSCArgument{true};
        case ::osc::FALSE_TYPE_TAG: return OSCArgument{false};
        case ::osc::NIL_TYPE_TAG: return OSCArgument{OSCNil{}};
        case ::osc::BLOB_TYPE_TAG: {
            const void* data = nullptr;
            ::osc::osc_bundle_element_size_t size = 0;
            argument.AsBlobUnchecked(data, size);
            const auto* begin = static_cast<const std::uint8_t*>(data);
            // Copied, so the argument does not depend on the packet's bytes afterwards.
            return OSCArgument{OSCBlob{Bytes(begin, begin + size)}};
        }
        default: return std::nullopt;
    }
}

Result<OSCMessage, OSCError> decodeMessage(const ::osc::ReceivedMessage& received, ArgumentsNotKept notKept) {
    OSCMessage message;
    message.address = received.AddressPattern();
    for (auto it = received.ArgumentsBegin(); it != received.ArgumentsEnd(); ++it) {
        auto argument = decodeArgument(*it);
        if (!argument) {
            // One unsupported argument costs the message its whole list, including those already
            // decoded: the tags ",ic" leave no arguments, not just the integer.
            if (notKept == ArgumentsNotKept::refused)
                return fail(failure(std::string("unsupported OSC argument type '") + it->TypeTag() + "'"));
            message.arguments.clear();
            message.argumentsDropped = true;
            return message;
        }
        message.arguments.push_back(std::move(*argument));
    }
    return message;
}

// Appends in packet order and stops at the first error, leaving earlier messages in out. The
// recursion is bounded by the depth check in validatePacket.
std::optional<OSCError> decodeBundle(const ::osc::ReceivedBundle& bundle, ArgumentsNotKept notKept,
                                     std::vector<OSCMessage>& out) {
    for (auto it = bundle.ElementsBegin(); it != bundle.ElementsEnd(); ++it) {
        if (it->IsBundle()) {
            if (auto error = decodeBundle(::osc::ReceivedBundle(*it), notKept, out)) return error;
        } else {
            auto message = decodeMessage(::osc::ReceivedMessage(*it), notKept);
            if (!message) return message.error();
            out.push_back(std::move(message).value());
        }
    }
    return std::nullopt;
}

}  // namespace

// A bool's tag depends on its value, not just its type. An alternative added to OSCArgument
// without a branch here fails to compile.
char typeTag(const OSCArgument& argument) {
    return std::visit(
        [](const auto& value) -> char {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::int32_t>) return ::osc::INT32_TYPE_TAG;
            else if constexpr (std::is_same_v<T, float>) return ::osc::FLOAT_TYPE_TAG;
            else if constexpr (std::is_same_v<T, std::string>) return ::osc::STRING_TYPE_TAG;
            else if constexpr (std::is_same_v<T, std::int64_t>) return ::osc::INT64_TYPE_TAG;
            else if constexpr (std::is_same_v<T, double>) return ::osc::DOUBLE_TYPE_TAG;
            else if constexpr (std::is_same_v<T, bool>) return value ? ::osc::TRUE_TYPE_TAG : ::osc::FALSE_TYPE_TAG;
            else if constexpr (std::is_same_v<T, OSCBlob>) return ::osc::BLOB_TYPE_TAG;
            else if constexpr (std::is_same_v<T, OSCNil>) return ::osc::NIL_TYPE_TAG;
            else static_assert(sizeof(T) == 0, "an argument kind without a type tag");
        },
        argument);
}

// The arguments 1, true and "x" give ",iTs"; no arguments give "," alone.
std::string OSCMessage::typeTags() const {
    std::string tags = ",";
    for (const OSCArgument& argument : arguments) tags += typeTag(argument);
    return tags;
}

Result<Bytes, OSCError> encodeOSCMessage(const OSCMessage& message) {
    // The stream takes text as C strings, which would end at the first NUL and send a shortened
    // text without any error.
    if (holdsNul(message.address)) return fail(failure("OSC address holds a NUL byte"));
    for (const OSCArgument& argument : message.arguments) {
        if (const auto* text = std::get_if<std::string>(&argument); text && holdsNul(*text)) {
            return fail(failure("OSC string argument holds a NUL byte"));
        }
    }
    Bytes bytes(encodedSize(message));
    try {
        ::osc::OutboundPacketStream stream(reinterpret_cast<char*>(bytes.data()), bytes.size());
        stream << ::osc::BeginMessage(message.address.c_str());
        for (const OSCArgument& argument : message.arguments) {
            std::visit(
                [&stream](const auto& value) {
                    using T = std::decay_t<decltype(value)>;
                    // The integer types are named so that the overload, and with it the tag, is
                    // explicit. Float, double and bool reach the last branch as they are.
                    if constexpr (std::is_same_v<T, std::int32_t>) stream << ::osc::int32{value};
                    else if constexpr (std::is_same_v<T, std::int64_t>) stream << ::osc::int64{value};
                    else if constexpr (std::is_same_v<T, std::string>) stream << value.c_str();
                    else if constexpr (std::is_same_v<T, OSCBlob>)
                        stream << ::osc::Blob(value.bytes.data(),
                                              static_cast<::osc::osc_bundle_element_size_t>(value.bytes.size()));
                    else if constexpr (std::is_same_v<T, OSCNil>) stream << ::osc::OscNil;
                    else stream << value;
                },
                argument);
        }
        stream << ::osc::EndMessage;
        // Read after EndMessage, once the message is complete, so the result holds just the bytes
        // written.
        bytes.resize(stream.Size());
    } catch (const std::exception& error) {
        return fail(failure(std::string("OSC message not encoded: ") + error.what()));
    }
    return bytes;
}

// All or nothing: an error in one message of a bundle discards those decoded before it.
Result<std::vector<OSCMessage>, OSCError> decodeOSCPacket(ByteView bytes, ArgumentsNotKept notKept) {
    if (auto error = validatePacket(bytes, 1)) return fail(*error);
    std::vector<OSCMessage> messages;
    try {
        const ::osc::ReceivedPacket packet(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (packet.IsBundle()) {
            if (auto error = decodeBundle(::osc::ReceivedBundle(packet), notKept, messages)) return fail(*error);
        } else {
            auto message = decodeMessage(::osc::ReceivedMessage(packet), notKept);
            if (!message) return fail(message.error());
            messages.push_back(std::move(message).value());
        }
    } catch (const std::exception& error) {
        // oscpack makes checks of its own while reading, and what it throws becomes an ordinary
        // error here.
        return fail(failure(std::string("malformed OSC packet: ") + error.what()));
    }
    return messages;
}

}  // namespace pelomar::osc
