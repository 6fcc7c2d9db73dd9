/*
 * Opens the source first, so a failure there returns before the page is touched, then writes the
 * document and commits last; an open or commit that fails leaves its reason in `why`.
 */
#include "cli/convert_to_page.h"

#include "cli/input_file.h"

RunOutcome ConvertToPage(const std::string& sourcePath, const std::string& outputPath,
                         const ConversionOptions& options, const RunFiles& runFiles, std::error_code& why) {
    InputFile source;
    if ((why = source.Open(sourcePath))) return RunOutcome::sourceNotOpened;
    PageOutput page;
    if ((why = page.Open(outputPath, source.Info(), runFiles))) return RunOutcome::outputNotCreated;
    WriteDocument(source.Lines(), page.File(), options);
    source.Lines().Close();
    if ((why = page.Commit())) return RunOutcome::outputNotCreated;
    return RunOutcome::converted;
}
