#pragma once
// The site's style sheet and script, made into strings at build time from
// site.css and site.js beside this header.

#include <string_view>

extern const std::string_view kSiteStyleSheet;
extern const std::string_view kSiteScript;
