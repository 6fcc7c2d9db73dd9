#include "cli/convert_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "cli/input_file.h"
#include "cli/messages.h"
#include "cli/printable_name.h"
#include "cli/transcoder.h"
#include "convert/stream_converter.h"
#include "file/exceptions.h"
#include "file/line_buffer.h"
#include "file/stdio_file.h"

namespace {

// As WriteDocument, the source turned from `encoding` into UTF-8 on its way
// in: raw bytes, as a Ctrl-Z byte may be half of a character. Every byte is
// checked, those after a Ctrl-Z too, so that whether a source fails does not
// depend on where a read ends.
std::size_t WriteTranscoded(CStdioFile& source, CStdioFile& output, const DocumentStyle& style,
                            const std::string& encoding) {
    constexpr std::size_t kPiece = LineBuffer::kChunk;
    thread_local const std::unique_ptr<char[]> t_piece = std::make_unique_for_overwrite<char[]>(kPiece);
    Utf8Transcoder transcoder(encoding);
    return WriteDocument(output, style, [&](StreamConverter& converter) {
        const auto feed = [&converter](std::string_view utf8) { converter.Feed(utf8.data(), utf8.size()); };
        while (const std::size_t got = source.Read(t_piece.get(), kPiece)) feed(transcoder.Feed({t_piece.get(), got}));
        feed(transcoder.Finish());
    });
}

// Writes the page of `source`, read from `in`, to `out`; returns the source's lines.
std::size_t WriteSourcePage(const std::string& source, CStdioFile& in, CStdioFile& out, const PageFormat& format) {
    PageOptions page = format.page;
    page.title = source == "-" ? "standard input" : source.substr(source.rfind('/') + 1);
    if (format.compilerRules) page.rules = CompilerRulesFor(page.title);
    const DocumentStyle style = StyleFor(format.options, page);
    if (format.encoding.empty()) return WriteDocument(in, out, style);
    return WriteTranscoded(in, out, style, format.encoding);
}

// The folders from below `outputDir` down to the one that holds `path` are
// folders, not links. The last folder found so is kept for the thread's next
// page, which most often goes into the same one.
std::error_code CheckFoldersBelow(const std::string& outputDir, const std::string& path) {
    thread_local std::string s_checked;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const std::size_t below = outputDir.size() + !outputDir.ends_with('/');
    if (folder.size() < below || folder == s_checked) return {};  // the output folder itself may be a link
    for (std::size_t slash = folder.find('/', below);; slash = folder.find('/', slash + 1)) {
        struct stat info {};
        const std::string step = folder.substr(0, slash);
        if (::lstat(step.c_str(), &info) != 0) return LastError();
        if (S_ISLNK(info.st_mode)) return PageRefusal::linkedFolder;
        if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
        if (slash == std::string::npos) break;
    }
    s_checked = folder;
    return {};
}

// Below an output folder, a missing folder shows as the check's or the
// open's failure, so that a page whose folder exists costs no more; several
// threads may make the same folder at once.
std::error_code OpenOutput(PageOutput& page, const std::string& path, const struct stat& source,
                           const RunFiles& runFiles, const std::string& outputDir) {
    if (outputDir.empty()) return page.Open(path, source, runFiles);
    std::error_code why = CheckFoldersBelow(outputDir, path);
    if (!why) why = page.Open(path, source, runFiles);
    if (why != std::errc::no_such_file_or_directory) return why;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), why);
    if (!why) why = CheckFoldersBelow(outputDir, path);
    return why ? why : page.Open(path, source, runFiles);
}

// Why standard output may not take the page: it is the regular file
// `source`, which the page would be read back from without end
// (`varnim - <f >>f`), or another file that the run reads.
std::string StandardOutputRefusal(const std::string& sourceName, const struct stat& source, const RunFiles& runFiles) {
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return {};
    if (SameFile(source, out)) return "is the source, " + sourceName;
    if (const auto role = runFiles.RoleOf(out))
        return *role == RunFiles::Role::keywordList ? "is the keyword list" : "is a source of the run";
    return {};
}

// Writes the page at `output` with `write(file)`, put in place only when it
// is whole; says in `result` why it was not.
template <class Write>
void PutPage(PageResult& result, const std::string& output, const struct stat& source, const RunFiles& runFiles,
             const std::string& outputDir, Write&& write) {
    PageOutput page;
    std::error_code why = OpenOutput(page, output, source, runFiles, outputDir);
    if (!why) {
        write(page.File());
        why = page.Commit();
    }
    if (why) {
        result.messages += MessageLine(output, "cannot create: " + OpenFailureText(why));
        return;
    }
    result.written = true;
}

// Runs `write` on the page's file and reports what went wrong in `result`.
template <class Write>
void Guarded(PageResult& result, const std::string& name, Write&& write) {
    try {
        write();
    } catch (const CFileException& failure) {
        result.messages += MessageLine(failure.m_strFileName, FailureText(failure));
    } catch (const std::bad_alloc&) {  // CMemoryException too
        result.messages += MessageLine(name, "out of memory");
    } catch (const InvalidInput& failure) {  // "line N: invalid ENCODING byte sequence"
        result.messages += MessageLine(name, failure.what());
    } catch (const std::system_error& failure) {  // iconv could not start
        result.messages += MessageLine(name, failure.what());
    }
}

}  // namespace

PageResult ConvertPage(const std::string& source, const std::string& output, const PageFormat& format,
                       const RunFiles& runFiles, const std::string& outputDir) {
    PageResult result;
    Guarded(result, source == "-" ? "standard input" : source, [&] {
        CStdioFile standardInput;
        InputFile file;
        CStdioFile* in = &standardInput;
        struct stat sourceInfo {};
        if (source == "-") {
            standardInput.Attach(STDIN_FILENO, "standard input");
            ::fstat(STDIN_FILENO, &sourceInfo);
            // A pipe's bits say nothing of who may read the page.
            if (!S_ISREG(sourceInfo.st_mode)) sourceInfo.st_mode = S_IFREG | 0644;
        } else if (const std::error_code why = file.Open(source)) {
            result.messages += MessageLine(source, "cannot open: " + OpenFailureText(why));
            return;
        } else {
            in = &file.Lines();
            sourceInfo = file.Info();
        }
        if (output == "-") {
            const std::string refusal = StandardOutputRefusal(
                source == "-" ? "standard input" : PrintableName(source), sourceInfo, runFiles);
            if (!refusal.empty()) {
                result.messages += MessageLine("standard output", "cannot write: " + refusal);
                return;
            }
            CStdioFile out;
            out.Attach(STDOUT_FILENO, "standard output");
            result.lines = WriteSourcePage(source, *in, out, format);
            out.Close();
            result.written = true;
            return;
        }
        PutPage(result, output, sourceInfo, runFiles, outputDir, [&](CStdioFile& page) {
            result.lines = WriteSourcePage(source, *in, page, format);
            in->Close();
        });
    });
    return result;
}

PageResult WritePage(const std::string& output, std::string_view text, const RunFiles& runFiles,
                     const std::string& outputDir) {
    PageResult result;
    Guarded(result, output, [&] {
        struct stat readable {};
        readable.st_mode = S_IFREG | 0644;  // less the umask, as a new file's
        PutPage(result, output, readable, runFiles, outputDir, [text](CStdioFile& page) { page.WriteString(text); });
    });
    return result;
}
