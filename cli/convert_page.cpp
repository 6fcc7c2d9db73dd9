#include "cli/convert_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>

#include "cli/content_hash.h"
#include "cli/folder.h"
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
    const DocumentStyle style = StyleFor(format.options, page);
    if (format.encoding.empty()) return WriteDocument(in, out, style);
    return WriteTranscoded(in, out, style, format.encoding);
}

// The folder that takes the page: the base, or a folder below it. The last
// folder reached below a base is kept open for the thread's next page, which
// most often goes into the same one; being held open, it is the same folder
// whatever its path has been swapped for since.
std::error_code FolderOf(const PageTarget& target, Folder& opened, const Folder*& folder) {
    const Folder* base = target.base;
    if (!base) {
        if (const std::error_code failed = Folder::Open(target.basePath, opened)) return failed;
        base = &opened;
    }
    folder = base;
    if (target.below.empty()) return {};
    struct Last {
        dev_t device = 0;
        ino_t inode = 0;
        std::string below;
        Folder folder;
    };
    thread_local Last t_last;
    const struct stat& baseInfo = base->Info();
    if (!t_last.folder || t_last.device != baseInfo.st_dev || t_last.inode != baseInfo.st_ino || t_last.below != target.below) {
        Folder found;
        const std::error_code failed = base->Below(target.below, target.makeFolders, found);
        if (failed == std::errc::too_many_symbolic_link_levels) return PageRefusal::linkedFolder;
        if (failed) return failed;
        t_last = Last{baseInfo.st_dev, baseInfo.st_ino, target.below, std::move(found)};
    }
    folder = &t_last.folder;
    return {};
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

// Writes the page `target` with `write(file)`, put in place only when it is
// whole; says in `result` why it was not.
template <class Write>
void PutPage(PageResult& result, const PageTarget& target, const struct stat& source, const RunFiles& runFiles,
             Write&& write) {
    Folder opened;
    const Folder* folder = nullptr;
    PageOutput page;
    std::error_code why = FolderOf(target, opened, folder);
    if (!why) why = page.Open(*folder, target.name, target.Path(), source, runFiles, target.mayReplace);
    if (!why) {
        write(page.File());
        why = page.Commit();
    }
    if (why) {
        result.messages += MessageLine(target.Path(), "cannot create: " + OpenFailureText(why));
        return;
    }
    result.written = true;
}

// Why a walk may not read the open source `info`; empty when it may.
std::string OutOfBounds(int fd, const struct stat& info, const TreeBounds& bounds) {
    if (std::find(bounds.devices->begin(), bounds.devices->end(), info.st_dev) == bounds.devices->end())
        return "on a file system out of the walked tree";
    std::string real;
    if (RealPathOf(fd, real) && !IsBelow(real, bounds.realRoot)) return "out of the walked tree";
    return {};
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

PageTarget PageAt(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    PageTarget target;
    target.basePath = path.substr(0, slash + 1);
    target.name = path.substr(slash + 1);
    return target;
}

PageResult ConvertPage(const std::string& source, const PageTarget* target, const PageFormat& format,
                       const RunFiles& runFiles, const TreeBounds* bounds) {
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
        } else if (const std::error_code why = file.Open(source, bounds != nullptr)) {
            result.leftOut = why == PageRefusal::notRegularFile;
            result.messages += MessageLine(source, (result.leftOut ? "left out: " : "cannot open: ") + OpenFailureText(why));
            return;
        } else {
            in = &file.Lines();
            sourceInfo = file.Info();
            if (bounds) {
                const std::string outside = OutOfBounds(file.Descriptor(), sourceInfo, *bounds);
                if (!outside.empty()) {
                    result.leftOut = true;
                    result.messages += MessageLine(source, "left out: " + outside);
                    return;
                }
            }
        }
        result.size = static_cast<std::uint64_t>(sourceInfo.st_size);
        if (!target) {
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
        PutPage(result, *target, sourceInfo, runFiles, [&](CStdioFile& page) {
            result.lines = WriteSourcePage(source, *in, page, format);
            if (target->hashSource && source != "-") {
                if (const std::error_code failed = HashOfFile(file.Descriptor(), result.sourceHash))
                    throw CFileException(CFileException::generic, source, failed);
            }
            in->Close();
        });
    });
    return result;
}

PageResult WritePage(const PageTarget& target, std::string_view text, const RunFiles& runFiles) {
    PageResult result;
    Guarded(result, target.Path(), [&] {
        struct stat readable {};
        readable.st_mode = S_IFREG | 0644;  // less the umask, as a new file's
        PutPage(result, target, readable, runFiles, [text](CStdioFile& page) { page.WriteString(text); });
    });
    return result;
}
