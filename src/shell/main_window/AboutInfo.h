#pragma once

#include <string>

namespace pelomar {

// What the About window shows; filled once, when the window is first made.
struct AboutTexts {
    std::string name;       // "Pelomar®"
    std::string version;    // "Version 0.1.0 Build 0.1.0": the build's version and build number
    std::string copyright;  // the rights statement over the years of publication up to `year`
    friend bool operator==(const AboutTexts&, const AboutTexts&) = default;
};

AboutTexts aboutTexts(int year);
// The current year on this machine's calendar.
int currentLocalYear();

}  // namespace pelomar
