#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Point3D.h"
#include "inputs/user_inputs/UserInputSystem.h"

namespace pelomar {

// The four kinds with their stored fields and archive keys. Each kind's fields are read
// and written together under the system's lock.
// TODO(issue 18): their computations, settings rows and edits.

class UserInputSystem_Revolve final : public UserInputSystem {
public:
    struct Fields {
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
        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // Reads type sts.
    UserInputSystem_Revolve();

    Fields fields() const;
    void setFields(Fields fields);

    UserInputSystemType kind() const override { return UserInputSystemType::revolve; }
    bool acceptsInputType(InputSystemType type) const override;
    bool recomputesOnSACNChange() const override { return true; }
    std::shared_ptr<UserInputSystem> copy(const std::vector<std::shared_ptr<UserInputSystem>>& systems) const override;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    static std::shared_ptr<UserInputSystem_Revolve> decode(archive::KeyedUnarchiver& coder);

private:
    UserInputSystem_Revolve(Copying, const UserInputSystem& source);
    Fields fields_;
};

class UserInputSystem_FoyTrilaterate final : public UserInputSystem {
public:
    struct Fields {
        std::string inputIdentifier1{"1"};
        Point3D inputPosition1{0.0, -100.0, 100.0};
        std::string inputIdentifier2{"2"};
        Point3D inputPosition2{-50.0, 0.0, 100.0};
        std::string inputIdentifier3{"3"};
        Point3D inputPosition3{50.0, 0.0, 100.0};
        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // Reads type foy.
    UserInputSystem_FoyTrilaterate();

    Fields fields() const;
    void setFields(Fields fields);

    UserInputSystemType kind() const override { return UserInputSystemType::foyTrilaterate; }
    bool acceptsInputType(InputSystemType type) const override { return type == InputSystemType::foy; }
    std::shared_ptr<UserInputSystem> copy(const std::vector<std::shared_ptr<UserInputSystem>>& systems) const override;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    static std::shared_ptr<UserInputSystem_FoyTrilaterate> decode(archive::KeyedUnarchiver& coder);

private:
    UserInputSystem_FoyTrilaterate(Copying, const UserInputSystem& source);
    Fields fields_;
};

class UserInputSystem_DualPoint final : public UserInputSystem {
public:
    struct Fields {
        std::string inputWorld1;
        std::string inputIdentifier1{"1"};
        std::string inputVariable1{"Axis"};
        std::string inputWorld2;
        std::string inputIdentifier2{"2"};
        std::string inputVariable2{"Axis"};
        double spacing = 1000.0;
        bool invert = false;
        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // Reads type sts.
    UserInputSystem_DualPoint();

    Fields fields() const;
    void setFields(Fields fields);

    UserInputSystemType kind() const override { return UserInputSystemType::dualPoint; }
    bool acceptsInputType(InputSystemType type) const override;
    std::shared_ptr<UserInputSystem> copy(const std::vector<std::shared_ptr<UserInputSystem>>& systems) const override;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    static std::shared_ptr<UserInputSystem_DualPoint> decode(archive::KeyedUnarchiver& coder);

private:
    UserInputSystem_DualPoint(Copying, const UserInputSystem& source);
    Fields fields_;
};

class UserInputSystem_Maths final : public UserInputSystem {
public:
    struct Fields {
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
        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // Reads type sts.
    UserInputSystem_Maths();

    Fields fields() const;
    void setFields(Fields fields);

    UserInputSystemType kind() const override { return UserInputSystemType::maths; }
    bool acceptsInputType(InputSystemType type) const override;
    std::shared_ptr<UserInputSystem> copy(const std::vector<std::shared_ptr<UserInputSystem>>& systems) const override;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    static std::shared_ptr<UserInputSystem_Maths> decode(archive::KeyedUnarchiver& coder);

private:
    UserInputSystem_Maths(Copying, const UserInputSystem& source);
    Fields fields_;
};

}  // namespace pelomar
