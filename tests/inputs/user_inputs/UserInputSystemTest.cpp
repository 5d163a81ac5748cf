/*
 * Pins down how user input systems get their identifiers, which input types each kind accepts, and
 * what survives copying or converting one. Copying takes the existing systems, so that the new
 * identifier avoids theirs, while converting reuses the source's identifier. Both end with a new
 * unique identifier.
 */
#include "inputs/user_inputs/UserInputSystem.h"

#include <gtest/gtest.h>

#include "inputs/user_inputs/UserInputSystemKinds.h"
#include "model/InputSystemType.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

// Builds one system per identifier, in the order given. Setting the identifier directly lets a
// test stage gaps and out-of-range numbers. The kind does not matter to the identifier search, so
// Revolve serves for all.
std::vector<std::shared_ptr<UserInputSystem>> numberedSystems(std::initializer_list<std::int64_t> identifiers) {
    std::vector<std::shared_ptr<UserInputSystem>> list;
    for (std::int64_t identifier : identifiers) {
        auto system = std::make_shared<UserInputSystem_Revolve>();
        system->setIdentifier(identifier);
        list.push_back(system);
    }
    return list;
}

TEST(UserInputSystem, NextFreeIdentifierLiesIn1001To8000) {
    EXPECT_EQ(UserInputSystem::nextFreeIdentifier({}), 1001);
    EXPECT_EQ(UserInputSystem::nextFreeIdentifier(numberedSystems({1001, 1002})), 1003);
    // The lowest gap wins, not the highest number plus one: with only 1002 taken the answer is
    // 1001.
    EXPECT_EQ(UserInputSystem::nextFreeIdentifier(numberedSystems({1002})), 1001);
    // Neither the 1 below the range nor the 5000 far inside it moves the search off its first
    // number.
    EXPECT_EQ(UserInputSystem::nextFreeIdentifier(numberedSystems({1, 5000})), 1001);
    std::vector<std::shared_ptr<UserInputSystem>> full;
    for (std::int64_t i = 1001; i <= 7999; ++i) full.push_back(numberedSystems({i})[0]);
    EXPECT_EQ(UserInputSystem::nextFreeIdentifier(full), 8000);
    // With all 7000 numbers taken the search still answers 8000 instead of failing, so a caller
    // cannot take the result as proof that the number is free.
    full.push_back(numberedSystems({8000})[0]);
    EXPECT_EQ(UserInputSystem::nextFreeIdentifier(full), 8000);
}

TEST(UserInputSystem, KindsStartOnTheirOwnInputTypeAndAcceptTheirTypes) {
    EXPECT_EQ(UserInputSystem_Revolve().type(), InputSystemType::sts);
    EXPECT_EQ(UserInputSystem_DualPoint().type(), InputSystemType::sts);
    EXPECT_EQ(UserInputSystem_Maths().type(), InputSystemType::sts);
    EXPECT_EQ(UserInputSystem_FoyTrilaterate().type(), InputSystemType::foy);
    EXPECT_EQ(UserInputSystem_Revolve().displayName(), "\"Label\" (1)");
    for (const InputSystemTypeRow& row : inputSystemTypeTable()) {
        SCOPED_TRACE(row.displayName);
        // Revolve and Maths accept each listed type except these three, so a type added to the
        // table is expected to be accepted until it is excluded here.
        const bool tracked = row.type != InputSystemType::osc && row.type != InputSystemType::user &&
                             row.type != InputSystemType::none;
        EXPECT_EQ(UserInputSystem_Revolve().acceptsInputType(row.type), tracked);
        EXPECT_EQ(UserInputSystem_Maths().acceptsInputType(row.type), tracked);
        EXPECT_EQ(UserInputSystem_FoyTrilaterate().acceptsInputType(row.type), row.type == InputSystemType::foy);
    }
    EXPECT_TRUE(UserInputSystem_Revolve().recomputesOnSACNChange());
    EXPECT_FALSE(UserInputSystem_DualPoint().recomputesOnSACNChange());
}

TEST(UserInputSystem, ACopyKeepsItsSourcesFieldsUnderANewIdentity) {
    UserInputSystem_Revolve source;
    source.setLabel("Turntable");
    source.setType(InputSystemType::psn2);
    source.setOrder(2);
    UserInputSystem_Revolve::Fields fields;
    fields.oscIdentifier = 7;
    source.setFields(fields);
    // The list holds 1001, so the copy gets 1002. The order is not carried over: the source's 2
    // becomes 0 in the copy.
    auto copy = std::dynamic_pointer_cast<UserInputSystem_Revolve>(source.copy(numberedSystems({1001})));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->identifier(), 1002);
    EXPECT_EQ(copy->label(), "Turntable");
    EXPECT_EQ(copy->type(), InputSystemType::psn2);
    EXPECT_EQ(copy->order(), 0);
    EXPECT_EQ(copy->fields().oscIdentifier, 7);
    EXPECT_NE(copy->uniqueIdentifier(), source.uniqueIdentifier());
}

TEST(UserInputSystem, ConvertingKeepsIdentifierLabelAndOrderOnly) {
    UserInputSystem_Revolve source;
    source.setIdentifier(1003);
    source.setOrder(2);
    source.setType(InputSystemType::psn2);
    source.setLabel("Turntable");
    // Created after the source is set up, so that the source's own setter lines stay out of the
    // messages checked below.
    test::LogFolderFixture log;
    auto maths = std::dynamic_pointer_cast<UserInputSystem_Maths>(
        UserInputSystem::converted(UserInputSystemType::maths, source));
    ASSERT_TRUE(maths);
    EXPECT_EQ(maths->identifier(), 1003);
    EXPECT_EQ(maths->order(), 2);
    EXPECT_EQ(maths->label(), "Turntable");
    EXPECT_EQ(maths->type(), InputSystemType::sts);
    EXPECT_EQ(maths->fields(), UserInputSystem_Maths::Fields{});
    EXPECT_NE(maths->uniqueIdentifier(), source.uniqueIdentifier());
    std::vector<std::string> lines;
    for (const std::string& line : log.messages())
        if (line.starts_with("[Settings] ")) lines.push_back(line);
    // The line already shows 1003 but still the default name, so the identifier must be set before
    // the label. The label is the only change that logs under this prefix.
    EXPECT_EQ(lines, std::vector<std::string>{"[Settings] [UserInputSystem] \"Label\" (1003) : Label : \"Turntable\""});
}

TEST(UserInputSystem, TheBaseComputesZeros) {
    const UserInputSystem_DualPoint system;
    const std::vector<Input> inputs{Input{std::nullopt, "1", std::nullopt, std::nullopt, {{"Axis", 5.0}}}};
    // The qualified call runs the base's version even where the kind overrides it. The axis value
    // of 5.0 shows that the zeros do not come from the input.
    EXPECT_EQ(system.UserInputSystem::compute(inputs, inputs), (UserInputSystem::Values{0.0, 0.0, 0.0}));
}

}  // namespace
}  // namespace pelomar
