/*
 * Answers questions about input system types from two sources: a constant table for names, codes
 * and menu order, and switches for case names, ports and starting identifiers. Lookups scan the
 * table linearly and share no changing state, so they need no lock. A value that matches no
 * enumerator still gets a defined answer everywhere. A new type needs a row in the table as well
 * as a case in each switch.
 */
#include "model/InputSystemType.h"

namespace pelomar {

namespace {

using T = InputSystemType;

// The row order is what callers see through inputSystemTypeTable and tableIndex. None must stay
// last, because tableIndex falls back to the last row.
constexpr std::array<InputSystemTypeRow, 14> kTable{{
    {"EN-NET14", T::enNet14, "ENNET"},
    {"Foy", T::foy, "FOY"},
    {"Mardeck", T::mardeck, "MRDCK"},
    {"OSC", T::osc, "OSC"},
    {"OTP-4", T::otp, "OTP"},
    {"PosiStageNet 1", T::psn1, "PSN1"},
    {"PosiStageNet 2", T::psn2, "PSN2"},
    {"PRG", T::prg, "PRG"},
    {"sACN", T::sAcn, "sACN"},
    {"Spikemark (Watchout)", T::spikemark, "SPMK"},
    {"STS", T::sts, "STS"},
    {"Simotion (Stage Tech)", T::stageTech, "SIM"},
    {"User", T::user, "USER"},
    {"None", T::none, "NONE"},
}};

// The pointer leads into the constant table and stays valid for the whole run; null means that no
// row has the type.
const InputSystemTypeRow* rowOf(InputSystemType type) {
    for (const InputSystemTypeRow& row : kTable)
        if (row.type == type) return &row;
    return nullptr;
}

}  // namespace

const std::array<InputSystemTypeRow, 14>& inputSystemTypeTable() { return kTable; }

// Only types with a row are recognised: 8 gives spikemark, while 9 lies in a gap and gives no
// value, which the lenient reading below turns into none.
std::optional<InputSystemType> inputSystemType(std::int64_t rawValue) {
    for (const InputSystemTypeRow& row : kTable)
        if (static_cast<std::int64_t>(row.type) == rawValue) return row.type;
    return std::nullopt;
}

InputSystemType inputSystemTypeFromRawValue(std::int64_t rawValue) {
    return inputSystemType(rawValue).value_or(InputSystemType::none);
}

std::string_view displayName(InputSystemType type) {
    const InputSystemTypeRow* row = rowOf(type);
    return row ? row->displayName : std::string_view{};
}

std::string_view code(InputSystemType type) {
    const InputSystemTypeRow* row = rowOf(type);
    return row ? row->code : std::string_view{};
}

std::string_view caseName(InputSystemType type) {
    switch (type) {
        case T::foy: return "foy";
        case T::enNet14: return "enNet14";
        case T::sts: return "sts";
        case T::stageTech: return "stageTech";
        case T::psn1: return "psn1";
        case T::psn2: return "psn2";
        case T::mardeck: return "mardeck";
        case T::prg: return "prg";
        case T::spikemark: return "spikemark";
        case T::osc: return "osc";
        case T::sAcn: return "sAcn";
        case T::otp: return "otp";
        case T::user: return "user";
        case T::none: return "none";
    }
    // Reached only by a value that is no enumerator, which a cast from an integer can produce.
    return "none";
}

std::size_t tableIndex(InputSystemType type) {
    for (std::size_t i = 0; i < kTable.size(); ++i)
        if (kTable[i].type == type) return i;
    // An unknown type gets index 13, the row of none.
    return kTable.size() - 1;
}

std::uint16_t defaultPort(InputSystemType type) {
    switch (type) {
        case T::foy: return 34980;
        case T::enNet14: return 3011;
        case T::sts: return 3012;
        case T::stageTech: return 3014;
        case T::psn1:
        case T::psn2: return 56565;
        case T::mardeck: return 6061;
        case T::prg: return 55500;
        case T::spikemark: return 3040;
        case T::osc: return 3003;
        // These share 0, which stands for having no default port.
        case T::sAcn:
        case T::otp:
        case T::user:
        case T::none: return 0;
    }
    return 0;
}

std::string_view defaultInputIdentifier(InputSystemType type) {
    switch (type) {
        case T::mardeck: return "101";
        case T::otp: return "1/1/1";
        case T::osc:
        case T::sAcn:
        case T::user:
        case T::none: return "0";
        case T::foy:
        case T::enNet14:
        case T::sts:
        case T::stageTech:
        case T::psn1:
        case T::psn2:
        case T::prg:
        case T::spikemark: return "1";
    }
    return "0";
}

}  // namespace pelomar
