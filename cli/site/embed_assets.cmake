# Writes OUT, a C++ source holding the site's style sheet CSS and script JS
# as they are.
file(READ ${CSS} css)
file(READ ${JS} js)
file(WRITE ${OUT}.new "#include \"cli/site/site_assets.h\"\n\n"
  "const std::string_view kSiteStyleSheet = R\"varnim_asset(${css})varnim_asset\";\n"
  "const std::string_view kSiteScript = R\"varnim_asset(${js})varnim_asset\";\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
