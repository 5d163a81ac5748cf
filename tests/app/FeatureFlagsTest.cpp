#include "app/FeatureFlags.h"

#include <gtest/gtest.h>

#include "app/Alert.h"
#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TemporaryFolder;
using test::writeFile;

const std::string kOffFile =
    "{\n"
    "  \"info\": \"These flags enable experimental features. Pelomar must be restarted after making changes.\",\n"
    "  \"useVeltrane\": false\n"
    "}\n";
const std::string kOnFile =
    "{\n"
    "  \"info\": \"These flags enable experimental features. Pelomar must be restarted after making changes.\",\n"
    "  \"useVeltrane\": true\n"
    "}\n";

class FeatureFlagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::setMainQueue(&main);
        System::setUserDataFolder(data.path());
    }
    void TearDown() override {
        main.drain();
        System::setUserDataFolder(std::nullopt);
        dispatch::setMainQueue(nullptr);
    }

    fs::path file() const { return data / "com.ostvale.Pelomar" / "Features.json"; }

    TemporaryFolder data;
    dispatch::ManualQueue main{"main"};
};

TEST_F(FeatureFlagsTest, LoadReadsTheSwitchAndRewritesTheFileOnTheMainQueue) {
    struct Case {
        std::string_view name;
        std::optional<std::string> content;  // none: no file
        bool useVeltrane;
        std::string rewritten;
    };
    const Case cases[] = {
        {"missing", std::nullopt, false, kOffFile},
        {"only the switch, on", R"({"useVeltrane": true})", true, kOnFile},
        {"switch off", R"({"info": "old text", "useVeltrane": false})", false, kOffFile},
        {"a string", R"({"useVeltrane": "true"})", false, kOffFile},
        {"a number", R"({"useVeltrane": 1})", false, kOffFile},
        {"an extra member is dropped", R"({"useVeltrane": true, "beta": true})", true, kOnFile},
        {"not JSON", "{useVeltrane: true", false, kOffFile},
        {"not an object", "[true]", false, kOffFile},
        {"empty", "", false, kOffFile},
        {"null", R"({"useVeltrane": null})", false, kOffFile},
    };
    ASSERT_TRUE(System::applicationSupportDirectory());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file());
        if (c.content) writeFile(file(), *c.content);

        FeatureFlags flags = FeatureFlags::load();
        EXPECT_EQ(flags.useVeltrane(), c.useVeltrane);
        EXPECT_EQ(readFile(file()), c.content.value_or(""));  // written later, on the main queue
        main.drain();
        EXPECT_EQ(readFile(file()), c.rewritten);
        EXPECT_EQ(FeatureFlags::decode(readFile(file())), FeatureFlags(c.useVeltrane));
    }
}

TEST_F(FeatureFlagsTest, WithoutAStorageFolderTheSwitchIsOffAndNothingIsWritten) {
    setAlertPresenter(nullptr);
    writeFile(data / "file", "");
    System::setUserDataFolder(data / "file" / "share");
    EXPECT_FALSE(FeatureFlags::load().useVeltrane());
    main.drain();  // the storage folder's own alert, nothing else
    EXPECT_FALSE(fs::exists(data / "file" / "share"));
}

}  // namespace
}  // namespace pelomar
