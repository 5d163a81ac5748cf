// A parameter's OSC output template, its label and the console's OSC user as the operator
// types them, NUL between the three: the address filled in from the template, and the sneak
// commands desk sync and the output derive from a conversion's output text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/General/LogLines.h"
#include "model/Channel.h"
#include "model/Conversion.h"
#include "model/ConversionOutput.h"
#include "model/Parameter.h"
#include "model/TextReplace.h"

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

std::string_view field(std::string_view& rest) {
    const std::size_t end = rest.find('\0');
    const std::string_view taken = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view output = field(rest);
    const std::string_view label = field(rest);
    const std::string_view user = field(rest);
    using namespace pelomar;

    // The address grows with markers times what fills them (two fields of 32,767 characters
    // make half a gigabyte); past a megabyte an input only measures copying.
    const auto count = [output](std::string_view marker) {
        std::size_t found = 0;
        for (std::size_t at = output.find(marker); at != std::string_view::npos; at = output.find(marker, at + 2))
            ++found;
        return found;
    };
    if (count("&@") * label.size() + count("^@") * user.size() > (std::size_t{1} << 20)) return 0;

    Parameter parameter;
    parameter.setOutput(std::string(output));
    parameter.setLabel(std::string(label));
    const Channel channel(101, Channel());
    const std::string address = parameter.oscAddress(channel, user);
    check(address == trimmedBlanks(address), "blanks left around the address");
    if (output.find('@') == std::string_view::npos)
        check(address == trimmedBlanks(output), "a template without fields changed");

    Conversion conversion(false);
    conversion.setOutput(address);
    const std::string sneak = conversion.sneakCommandAddress(user);
    check(sneak.ends_with("/sneak/" + std::string(user) + "/#"), "the sneak command lost its time");
    check(sneakCommandAddress(conversion, 0.5, 2.0).ends_with("/sneak/" + logValueText(2.0) + "/#"),
          "the output sneak lost its time");
    return 0;
}
