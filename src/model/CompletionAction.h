#pragma once

namespace pelomar {

// What runs once output has ended and networking is torn down. The sACN engines only keep
// it and hand it back; the network runtime and the shell act on it. `newShow` stands for
// the completion "new", a reserved word here.
enum class CompletionAction { none, shutdown, open, newShow, indicator };

}  // namespace pelomar
