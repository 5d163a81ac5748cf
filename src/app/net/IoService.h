#pragma once

// Included only by the socket files of this folder: it brings Asio in.

// A standard header first: Asio's configuration reads the library's, and every file must see
// the same (its aligned allocation and release must agree).
#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/io_context.hpp>
#pragma GCC diagnostic pop

namespace pelomar::net {

// The one io_context and I/O thread ("pelomar.net") that every socket of the process
// shares. Never torn down: a socket may be released on the I/O thread itself.
asio::io_context& sharedIoContext();

}  // namespace pelomar::net
