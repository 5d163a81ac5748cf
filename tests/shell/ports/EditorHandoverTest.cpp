/*
 * Checks what an editor is given when a conversion is opened: the scene chosen from the conversion
 * type, the conversion itself, its shadow half if it has one, and input variables gathered from
 * the show. The second test builds a small show in memory and compares shared pointers, so the
 * handover must pass on the show's own objects and not copies.
 */
#include "shell/ports/EditorHandover.h"

#include <gtest/gtest.h>

#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/Channel.h"
#include "model/Conversion.h"
#include "model/Parameter.h"
#include "model/Settings.h"

namespace pelomar {
namespace {

// Several types share a scene: an intensity variant opens the same editor as its base type, and
// the three source-target types open one editor.
TEST(EditorScenes, ByConversionType) {
    const std::pair<ConversionType, EditorScene> cases[] = {
        {ConversionType::array, EditorScene::array},
        {ConversionType::arrayIntensity, EditorScene::array},
        {ConversionType::map, EditorScene::map},
        {ConversionType::mapIntensity, EditorScene::map},
        {ConversionType::sourceTargetPanTilt, EditorScene::sourceTarget},
        {ConversionType::sourceTargetDistance, EditorScene::sourceTarget},
        {ConversionType::sourceTargetDistanceIntensity, EditorScene::sourceTarget},
    };
    for (const auto& [type, scene] : cases) EXPECT_EQ(editorScene(type), scene) << static_cast<int>(type);
}

// The editor gets the pan/tilt conversion's shadow half and the variables of the sACN input
// systems alone, in the show's order.
TEST(EditorHandover, CarriesTheShadowAndTheSACNVariables) {
    Settings show;
    // Its type is not set here; the last block expects the array scene for it.
    auto array = std::make_shared<Conversion>(false);
    auto channel = std::make_shared<Channel>();
    // Linking yields two conversions, and both go into the show below. The handover for the first
    // must find the second as its shadow.
    auto [primary, shadow] =
        Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, channel, std::make_shared<Parameter>(),
                                     channel, std::make_shared<Parameter>(), 0, "99");
    show.setConversions({array, primary, shadow});
    auto system = [](InputSystemType type, std::size_t count) {
        auto made = std::make_shared<InputSystem>();
        made->setType(type);
        std::vector<std::shared_ptr<InputSystemVariable>> variables;
        for (std::size_t i = 0; i < count; ++i) variables.push_back(std::make_shared<InputSystemVariable>());
        made->setVariables(variables);
        return made;
    };
    // The OSC system stands between the two sACN ones, so the search has to skip it and carry on
    // to the end.
    auto first = system(InputSystemType::sAcn, 2), osc = system(InputSystemType::osc, 1),
         second = system(InputSystemType::sAcn, 1);
    show.setInputSystems({first, osc, second});
    // The expected list is a separate vector of three pointers, two from the first system and one
    // from the last; appending to it leaves the systems untouched.
    std::vector<std::shared_ptr<InputSystemVariable>> offered = first->variables();
    offered.push_back(second->variables().at(0));

    const EditorHandover panTilt = editorHandover(primary, show);
    EXPECT_EQ(panTilt.scene, EditorScene::sourceTarget);
    EXPECT_EQ(panTilt.conversion, primary);
    EXPECT_EQ(panTilt.shadowConversion, shadow);
    EXPECT_EQ(panTilt.inputSystemVariables, offered);
    EXPECT_EQ(sacnInputVariables(show), offered);

    // A conversion that was not linked has no shadow, even though the show contains a linked pair.
    const EditorHandover plain = editorHandover(array, show);
    EXPECT_EQ(plain.scene, EditorScene::array);
    EXPECT_EQ(plain.shadowConversion, nullptr);
}

}  // namespace
}  // namespace pelomar
