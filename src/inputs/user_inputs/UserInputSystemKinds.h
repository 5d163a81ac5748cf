#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inputs/user_inputs/UserInputSystem.h"
#include "model/Point3D.h"

namespace pelomar {

class InputCaches;

// The four kinds with their stored fields and archive keys. Each kind's fields are read
// and written together under the system's lock. Every edit is logged before it is stored and
// then asks the running input caches, if any, to compute the user inputs of the system's type.

// What every kind has the same way: its fields, their copy and their archive form. `Kind`
// names its archived class (kArchivedClassName) and the input type it starts with
// (kInputType); its keys are written and read in the .cpp.
template <typename Kind, typename KindFields>
class UserInputSystemKind : public UserInputSystem {
public:
    using Fields = KindFields;

    Fields fields() const;
    void setFields(Fields fields);

    std::shared_ptr<UserInputSystem> copy(const std::vector<std::shared_ptr<UserInputSystem>>& systems) const final;

    std::vector<std::string> archiveClassChain() const final;
    void encode(archive::KeyedArchiver& coder) const final;
    static std::shared_ptr<Kind> decode(archive::KeyedUnarchiver& coder);

protected:
    UserInputSystemKind() : UserInputSystem(Kind::kInputType) {}
    // The fields of a source of the same kind, else the defaults.
    UserInputSystemKind(Copying, const UserInputSystem& source);

    // Logs the change, then stores it.
    template <typename T>
    void change(std::string_view logKey, T Fields::*field, T value);
    template <typename T>
    void store(T Fields::*field, T value);

private:
    Fields fields_;
};

struct RevolveFields {
    std::string inputWorld;
    std::string inputIdentifier{"Revolve"};
    std::string inputVariable{"Axis"};
    bool clockwise = true;
    std::int64_t offsetRotation = 0;
    double minInput = 0.0;
    double maxInput = 360.0;
    std::int64_t percentFromCentreIdentifier = 0;
    std::int64_t objectOffsetIdentifier = 0;
    double range = 20000.0;
    bool outputDegrees = false;
    std::int64_t oscIdentifier = 1;
    friend bool operator==(const RevolveFields&, const RevolveFields&) = default;
};

class UserInputSystem_Revolve final : public UserInputSystemKind<UserInputSystem_Revolve, RevolveFields> {
public:
    static constexpr std::string_view kArchivedClassName = "Pelomar.UserInputSystem_Revolve";
    static constexpr InputSystemType kInputType = InputSystemType::sts;

    void setInputWorld(std::string world);
    void setInputIdentifier(std::string identifier);
    void setInputVariable(std::string variable);
    void setPercentFromCentreIdentifier(std::int64_t identifier);

    UserInputSystemType kind() const override { return UserInputSystemType::revolve; }
    Values compute(const std::vector<Input>& inputs, const std::vector<Input>& sACNInputs) const override;
    bool acceptsInputType(InputSystemType type) const override;
    bool recomputesOnSACNChange() const override { return true; }
    void inputVariableRemoved(std::int64_t identifier, InputSystemType type) override;
    std::vector<InputOutputSetting> additionalSettings() const override;
    void applySetting(std::string_view key, const InputOutputSetting::Value& value) override;
    void resetForInputType() override;

    // The measured angle in [0, 360) without the offsets; 0 when no input matches.
    double currentAngle(const std::vector<Input>& inputs) const;
    // Turns the offset so that `measuredAngle` points north. An angle that is not finite
    // (a NaN reading) cannot be rounded to whole degrees: the zero is skipped with an error line.
    bool zero(double measuredAngle);
    // North as the row shows it: "0°", or where 0 now points.
    std::string northText() const;

private:
    friend UserInputSystemKind;
    using UserInputSystemKind::UserInputSystemKind;
};

struct FoyTrilaterateFields {
    std::string inputIdentifier1{"1"};
    Point3D inputPosition1{0.0, -100.0, 100.0};
    std::string inputIdentifier2{"2"};
    Point3D inputPosition2{-50.0, 0.0, 100.0};
    std::string inputIdentifier3{"3"};
    Point3D inputPosition3{50.0, 0.0, 100.0};
    friend bool operator==(const FoyTrilaterateFields&, const FoyTrilaterateFields&) = default;
};

class UserInputSystem_FoyTrilaterate final
    : public UserInputSystemKind<UserInputSystem_FoyTrilaterate, FoyTrilaterateFields> {
public:
    static constexpr std::string_view kArchivedClassName = "Pelomar.UserInputSystem_FoyTrilaterate";
    static constexpr InputSystemType kInputType = InputSystemType::foy;

    void setInputIdentifier1(std::string identifier);
    void setInputIdentifier2(std::string identifier);
    void setInputIdentifier3(std::string identifier);

    UserInputSystemType kind() const override { return UserInputSystemType::foyTrilaterate; }
    // The lower intersection of the three spheres; zeros when they do not meet.
    Values compute(const std::vector<Input>& inputs, const std::vector<Input>& sACNInputs) const override;
    bool acceptsInputType(InputSystemType type) const override { return type == InputSystemType::foy; }
    std::vector<InputOutputSetting> additionalSettings() const override;
    void applySetting(std::string_view key, const InputOutputSetting::Value& value) override;

private:
    friend UserInputSystemKind;
    using UserInputSystemKind::UserInputSystemKind;
};

struct DualPointFields {
    std::string inputWorld1;
    std::string inputIdentifier1{"1"};
    std::string inputVariable1{"Axis"};
    std::string inputWorld2;
    std::string inputIdentifier2{"2"};
    std::string inputVariable2{"Axis"};
    double spacing = 1000.0;
    bool invert = false;
    friend bool operator==(const DualPointFields&, const DualPointFields&) = default;
};

class UserInputSystem_DualPoint final : public UserInputSystemKind<UserInputSystem_DualPoint, DualPointFields> {
public:
    static constexpr std::string_view kArchivedClassName = "Pelomar.UserInputSystem_DualPoint";
    static constexpr InputSystemType kInputType = InputSystemType::sts;

    void setInputWorld1(std::string world);
    void setInputIdentifier1(std::string identifier);
    void setInputVariable1(std::string variable);
    void setInputWorld2(std::string world);
    void setInputIdentifier2(std::string identifier);
    void setInputVariable2(std::string variable);

    UserInputSystemType kind() const override { return UserInputSystemType::dualPoint; }
    Values compute(const std::vector<Input>& inputs, const std::vector<Input>& sACNInputs) const override;
    bool acceptsInputType(InputSystemType type) const override;
    std::vector<InputOutputSetting> additionalSettings() const override;
    void applySetting(std::string_view key, const InputOutputSetting::Value& value) override;
    void resetForInputType() override;

private:
    friend UserInputSystemKind;
    using UserInputSystemKind::UserInputSystemKind;
};

struct MathsFields {
    std::string inputWorld1;
    std::string inputIdentifier1{"1"};
    std::string inputVariable1{"Axis"};
    std::string inputWorld2;
    std::string inputIdentifier2{"2"};
    std::string inputVariable2{"Axis"};
    std::string inputWorld3;
    std::string inputIdentifier3{"3"};
    std::string inputVariable3{"Axis"};
    std::string inputWorld4;
    std::string inputIdentifier4{"4"};
    std::string inputVariable4{"Axis"};
    std::string maths{"$a*$b+100"};
    friend bool operator==(const MathsFields&, const MathsFields&) = default;
};

class UserInputSystem_Maths final : public UserInputSystemKind<UserInputSystem_Maths, MathsFields> {
public:
    static constexpr std::string_view kArchivedClassName = "Pelomar.UserInputSystem_Maths";
    static constexpr InputSystemType kInputType = InputSystemType::sts;

    void setInputWorld1(std::string world);
    void setInputIdentifier1(std::string identifier);
    void setInputVariable1(std::string variable);
    void setInputWorld2(std::string world);
    void setInputIdentifier2(std::string identifier);
    void setInputVariable2(std::string variable);
    void setMaths(std::string maths);
    // A typed equation reduced to the characters it may hold; none when what is left cannot
    // be evaluated over $a and $b, so an edit never replaces a working equation with one
    // that would only give 0.
    static std::optional<std::string> acceptedEquation(std::string_view entry);

    UserInputSystemType kind() const override { return UserInputSystemType::maths; }
    Values compute(const std::vector<Input>& inputs, const std::vector<Input>& sACNInputs) const override;
    bool acceptsInputType(InputSystemType type) const override;
    std::vector<InputOutputSetting> additionalSettings() const override;
    void applySetting(std::string_view key, const InputOutputSetting::Value& value) override;
    void resetForInputType() override;

private:
    friend UserInputSystemKind;
    using UserInputSystemKind::UserInputSystemKind;
};

// The remote zero of every revolve with the OSC identifier, each from its measured angle in
// the caches (0 without a cache of its type). How many offsets changed: the caller saves
// the show when any did.
std::size_t zeroRevolves(const std::vector<std::shared_ptr<UserInputSystem>>& systems, std::int64_t oscIdentifier,
                         const InputCaches* caches);

}  // namespace pelomar
