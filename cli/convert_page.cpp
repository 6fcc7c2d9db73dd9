#include "cli/convert_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "cli/content_hash.h"
#include "cli/folder.h"
#include "cli/input_file.h"
#include "cli/messages.h"
#include "cli/page_output.h"
#include "cli/printable_name.h"
#include "cli/standard_stream.h"
#include "cli/transcoder.h"
#include "convert/document_style.h"
#include "convert/stream_converter.h"
#include "convert/write_document.h"
#include "file/exceptions.h"
#include "file/line_buffer.h"
#include "file/stdio_file.h"

namespace {

constexpr std::size_t kPiece = LineBuffer::kChunk;

// A thread's buffer for reads that the engine does not take in place.
char* Piece() {
    thread_local const std::unique_ptr<char[]> t_piece = std::make_unique_for_overwrite<char[]>(kPiece);
    return t_piece.get();
}

// Writes the page of `source`, read from `in`, to `out`, handing every byte
// read to `hasher` (when there is one); returns the source's lines.
std::size_t WriteSourcePage(const std::string& source, CStdioFile& in, CStdioFile& out, const PageFormat& format,
                            const KeywordSet& keywords, ContentHasher* hasher = nullptr) {
    PageOptions page = format.page;
    const std::string name = InputName(source);
    page.title = name.substr(name.rfind('/') + 1);
    if (format.compilerRules) page.rules = CompilerRulesFor(page.title);
    if (!format.encoding.empty()) page.charset = "utf-8";  // what the source is read as
    return WriteDocument(out, StyleFor(page), keywords,
                         [&](StreamConverter& converter) { FeedSource(in, converter, format.encoding, hasher); });
}

// Writes the page `page` with `write(file)`, put in place only when it is
// whole; says in `result` why it was not.
void PutPage(PageResult& result, const PageTarget& page, const struct stat& source, const OutputTarget& target,
             const std::function<void(CStdioFile&)>& write) {
    if (const std::error_code why = target.Put(page, source, write)) {
        result.messages += MessageLine(page.Path(), "cannot create: " + OpenFailureText(why));
        return;
    }
    result.written = true;
}

// Why a walk may not read the open source `info`; empty when it may. One
// opened `inside` the walked folder lies below it.
std::string OutOfBounds(int fd, const struct stat& info, const TreeBounds& bounds, bool inside) {
    if (std::find(bounds.devices.begin(), bounds.devices.end(), info.st_dev) == bounds.devices.end())
        return "on a file system out of the walked folder";
    std::string real;
    if (!inside && RealPathOf(fd, real) && !IsBelow(real, bounds.realPath)) return "out of the walked folder";
    return {};
}

// Opens `source`; one that a walk found (with `bounds`) in the walked
// folder's descriptor where it can, saying so in `inside`.
std::error_code OpenSource(InputFile& file, const std::string& source, const TreeBounds* bounds, bool& inside) {
    inside = false;
    if (!bounds) return file.Open(source);
    const Folder* root = source.starts_with(bounds->root) ? HeldFolder(bounds->root, bounds->rootId) : nullptr;
    if (!root) return file.Open(source, true);
    return file.OpenFound(*root, source.substr(bounds->root.size()), source, inside);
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
    } catch (const SourceChanged& failure) {
        result.messages += MessageLine(name, failure.what());
    } catch (const std::system_error& failure) {  // iconv could not start
        result.messages += MessageLine(name, failure.what());
    }
}

}  // namespace

bool OpenAsAPageReads(InputFile& file, const std::string& source, const TreeBounds* bounds) {
    bool inside = false;
    if (OpenSource(file, source, bounds, inside)) return false;
    return !bounds || OutOfBounds(file.Descriptor(), file.Info(), *bounds, inside).empty();
}

std::size_t SourceReads::operator()(char* into, std::size_t size) {
    const std::size_t got = m_source.Read(into, size);
    if ((m_taken += got) > m_most) throw SourceChanged();
    if (m_hasher) m_hasher->Add({into, got});
    m_atEnd = got == 0;
    return got;
}

void SourceReads::HashRest() {
    if (!m_hasher) return;
    while (!m_atEnd) (*this)(Piece(), kPiece);
}

// Transcoded, the source is read as raw bytes, as a Ctrl-Z byte may be half
// of a character. Every byte is checked, those after a Ctrl-Z too, so that
// whether a source fails does not depend on where a read ends; and every
// byte is hashed, those after a Ctrl-Z too, as they are the source's.
void FeedSource(CStdioFile& source, StreamConverter& converter, const std::string& encoding, ContentHasher* hasher,
                std::uint64_t most) {
    SourceReads read(source, hasher, most);
    if (encoding.empty()) {
        converter.FeedFrom(read);
        read.HashRest();
        return;
    }
    Utf8Transcoder transcoder(encoding);
    const auto feed = [&converter](std::string_view utf8) { converter.Feed(utf8.data(), utf8.size()); };
    while (const std::size_t got = read(Piece(), kPiece)) feed(transcoder.Feed({Piece(), got}));
    feed(transcoder.Finish());
}

PageResult ConvertPage(const std::string& source, const PageTarget* page, const PageFormat& format,
                       const KeywordSet& keywords, const OutputTarget& target, const TreeBounds* bounds) {
    return ConvertPage(
        source, page,
        [&](CStdioFile& in, std::uint64_t, CStdioFile& out, ContentHasher* hasher) {
            return WriteSourcePage(source, in, out, format, keywords, hasher);
        },
        target, bounds);
}

PageResult ConvertPage(const std::string& source, const PageTarget* page, const PageWriter& write,
                       const OutputTarget& target, const TreeBounds* bounds) {
    PageResult result;
    Guarded(result, InputName(source), [&] {
        CStdioFile standardInput;
        InputFile file;
        CStdioFile* in = &standardInput;
        struct stat sourceInfo {};
        bool inside = false;
        if (IsStandardStream(source)) {
            standardInput.Attach(STDIN_FILENO, InputName(source));
            ::fstat(STDIN_FILENO, &sourceInfo);
            // A pipe's bits say nothing of who may read the page.
            if (!S_ISREG(sourceInfo.st_mode)) sourceInfo.st_mode = S_IFREG | 0644;
        } else if (const std::error_code why = OpenSource(file, source, bounds, inside)) {
            result.leftOut = why == PageRefusal::notRegularFile;
            result.messages += MessageLine(source, (result.leftOut ? "left out: " : "cannot open: ") + OpenFailureText(why));
            return;
        } else {
            in = &file.Lines();
            sourceInfo = file.Info();
            const std::string outside = bounds ? OutOfBounds(file.Descriptor(), sourceInfo, *bounds, inside) : "";
            if (!outside.empty()) {
                result.leftOut = true;
                result.messages += MessageLine(source, "left out: " + outside);
                return;
            }
        }
        result.size = static_cast<std::uint64_t>(sourceInfo.st_size);
        if (!page) {
            const std::string output(kStandardStream);
            const std::string refusal = target.StandardOutputRefusal(PrintableName(InputName(source)), sourceInfo);
            if (!refusal.empty()) {
                result.messages += MessageLine(OutputName(output), "cannot write: " + refusal);
                return;
            }
            CStdioFile out;
            out.Attach(STDOUT_FILENO, OutputName(output));
            result.lines = write(*in, result.size, out, nullptr);
            out.Close();
            result.written = true;
            return;
        }
        // A fifo's or a device's bytes are not there to be read again: no hash.
        std::optional<ContentHasher> hasher;
        if (page->hashSource && S_ISREG(sourceInfo.st_mode) && !IsStandardStream(source)) hasher.emplace();
        PutPage(result, *page, sourceInfo, target, [&](CStdioFile& output) {
            result.lines = write(*in, result.size, output, hasher ? &*hasher : nullptr);
            if (hasher) result.sourceHash = hasher->Digest();
            in->Close();
        });
    });
    return result;
}

PageResult WritePage(const PageTarget& page, std::string_view text, const OutputTarget& target) {
    PageResult result;
    Guarded(result, page.Path(), [&] {
        struct stat readable {};
        readable.st_mode = S_IFREG | 0644;  // less the umask, as a new file's
        PutPage(result, page, readable, target, [text](CStdioFile& output) { output.WriteString(text); });
    });
    return result;
}
