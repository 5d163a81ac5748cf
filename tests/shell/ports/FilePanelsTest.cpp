#include "shell/ports/FilePanels.h"

#include <gtest/gtest.h>

namespace pelomar {
namespace {

// Keeps a copy of each request in call order and returns the preset answer, so a test can inspect
// both directions.
struct RecordingPanels : FilePanels {
    std::optional<std::filesystem::path> run(const PanelRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    std::vector<PanelRequest> requests;
    std::optional<std::filesystem::path> answer;
};

TEST(FilePanels, EachPanelAsksForWhatItsCommandNeeds) {
    RecordingPanels panels;
    panels.answer = "/shows";
    EXPECT_EQ(showOpenPanel(panels), std::filesystem::path("/shows"));
    // An empty answer must come back as an empty result from both remaining panels.
    panels.answer.reset();
    EXPECT_FALSE(showSavePanel(panels));
    EXPECT_FALSE(showSelectDirectoryPanel(panels));

    // Stops the test before the indexing below if a panel was not run exactly once.
    ASSERT_EQ(panels.requests.size(), 3u);
    const PanelRequest& open = panels.requests[0];
    EXPECT_EQ(open.title, "Open");
    EXPECT_FALSE(open.prompt);
    EXPECT_TRUE(open.choosesFiles);
    EXPECT_FALSE(open.choosesDirectories);
    EXPECT_EQ(open.allowedFileTypes, std::vector<std::string>{"pmf"});

    const PanelRequest& save = panels.requests[1];
    EXPECT_EQ(save.title, "Save");
    EXPECT_EQ(save.prompt, "Save");
    // The save panel picks a directory, not a file.
    EXPECT_FALSE(save.choosesFiles);
    EXPECT_TRUE(save.choosesDirectories);

    const PanelRequest& select = panels.requests[2];
    EXPECT_EQ(select.title, "Select Directory");
    EXPECT_EQ(select.prompt, "Choose");
    EXPECT_TRUE(select.choosesDirectories);
    EXPECT_TRUE(select.allowedFileTypes.empty());

    // These two settings are common to all three panels.
    for (const PanelRequest& request : panels.requests) {
        EXPECT_FALSE(request.allowsMultipleSelection);
        EXPECT_TRUE(request.canCreateDirectories);
    }
}

}  // namespace
}  // namespace pelomar
