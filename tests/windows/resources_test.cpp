// The resources of varnim.exe, linked into this test, read back the way the
// dialog manager and the shell read them.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialog/res/resource.h"

namespace {

// Comes to 0x0411, the language that also appears in the version block's string path and
// translation below.
const WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
const WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Returns a view straight into the loaded module, so nothing is copied or freed. A resource that
// is not found gives an empty view, which callers test for.
std::string_view Resource(LPCSTR type, WORD id, WORD language) {
    HRSRC found = ::FindResourceExA(nullptr, type, MAKEINTRESOURCEA(id), language);
    if (!found) return {};
    return {static_cast<const char*>(::LockResource(::LoadResource(nullptr, found))),
            ::SizeofResource(nullptr, found)};
}

// Reads a dialog template field by field.
class TemplateReader {
public:
    // Keeps a bare pointer with no end, so the caller must take the fields in the template's exact
    // order and stop after the last.
    explicit TemplateReader(std::string_view bytes) : m_p(bytes.data()) {}
    template <typename T>
    T Take() {
        T value;
        // Copied rather than read through a cast, because a DWORD field can follow an odd number
        // of WORDs and lie off its natural alignment.
        std::memcpy(&value, m_p, sizeof value);
        m_p += sizeof value;
        return value;
    }
    std::wstring String() {
        std::wstring text;
        // The closing zero is consumed too, leaving the pointer on the next field.
        for (wchar_t c; (c = static_cast<wchar_t>(Take<WORD>())) != 0;) text += c;
        return text;
    }
    // A string, an ordinal written as "#n", or "" for none.
    std::wstring NameOrOrdinal() {
        WORD first;
        // Looks ahead without moving. 0xFFFF means the next WORD is an ordinal; anything else is
        // the first character of a string, or the lone zero of an empty one, and String reads it
        // from the start.
        std::memcpy(&first, m_p, sizeof first);
        if (first == 0xFFFF) {
            Take<WORD>();
            return L"#" + std::to_wstring(Take<WORD>());
        }
        return String();
    }
    // Counts from the start of the template: at offset 30 it moves to 32, and at 32 it stays.
    void AlignToDword(const char* base) {
        while ((m_p - base) % 4) ++m_p;
    }

private:
    const char* m_p;
};

// What a dialog template holds of its look beyond what the live dialog
// shows its tests: the font, and where each control lies.
struct Control {
    DWORD style;
    // In dialog units from the dialog's own corner, so they compare directly with cx and cy of
    // Dialog.
    short x, y, cx, cy;
    int id;
};

struct Dialog {
    short cx, cy;
    // Stays 0, with an empty face, if the template carries no font.
    WORD pointSize;
    std::wstring face;
    std::vector<Control> controls;
};

// Reads both the plain and the extended template form, which differ in field order and width. A
// missing dialog fails the test and returns an empty Dialog rather than reading through null.
Dialog ReadDialog(WORD id) {
    const std::string_view bytes = Resource(RT_DIALOG, id, kJapanese);
    EXPECT_FALSE(bytes.empty()) << "no Japanese dialog " << id;
    Dialog d{};
    if (bytes.empty()) return d;
    TemplateReader r(bytes);
    // An extended template begins with the WORDs 1 and 0xFFFF, stored low byte first; a plain one
    // has its style there. The size test keeps the comparison inside the resource.
    const bool extended = bytes.size() > 4 && std::memcmp(bytes.data(), "\x01\x00\xff\xff", 4) == 0;
    DWORD style;
    if (extended) {
        r.Take<DWORD>(), r.Take<DWORD>(), r.Take<DWORD>();  // version and signature, help id, extended style
        style = r.Take<DWORD>();
    } else {
        style = r.Take<DWORD>();
        r.Take<DWORD>();
    }
    const WORD count = r.Take<WORD>();
    // The dialog's position is skipped; only its size is needed.
    r.Take<short>(), r.Take<short>();
    d.cx = r.Take<short>(), d.cy = r.Take<short>();
    r.NameOrOrdinal(), r.NameOrOrdinal(), r.String();  // menu, class, caption
    // The font fields exist only with this style bit. Reading them without it would shift every
    // later field.
    if (style & DS_SETFONT) {
        d.pointSize = r.Take<WORD>();
        if (extended) r.Take<WORD>(), r.Take<BYTE>(), r.Take<BYTE>();  // weight, italic, character set
        d.face = r.String();
    }
    for (WORD i = 0; i < count; ++i) {
        // Each control starts on a DWORD boundary, but the strings before it can end on any WORD,
        // so the padding is skipped first, for the first control as well.
        r.AlignToDword(bytes.data());
        Control c{};
        if (extended) {
            r.Take<DWORD>(), r.Take<DWORD>();  // help id, extended style
            c.style = r.Take<DWORD>();
        } else {
            c.style = r.Take<DWORD>();
            r.Take<DWORD>();
        }
        c.x = r.Take<short>(), c.y = r.Take<short>(), c.cx = r.Take<short>(), c.cy = r.Take<short>();
        // The plain form has a 16-bit id. Going through short turns 0xFFFF into -1, the same value
        // a 32-bit 0xFFFFFFFF gives in the extended form.
        c.id = extended ? static_cast<int>(r.Take<DWORD>()) : static_cast<short>(r.Take<WORD>());
        r.NameOrOrdinal(), r.NameOrOrdinal();  // class, text
        r.Take<WORD>();  // no creation data in these templates
        d.controls.push_back(c);
    }
    return d;
}

// Both dialogs in the Japanese system font their texts were laid out for,
// and every control a person sees inside its dialog, clear of the others.
TEST(Resources, DialogsInTheirFontWithNoControlOverAnother) {
    for (const WORD id : {IDD_MAIN_DIALOG, IDD_ABOUTBOX}) {
        const Dialog d = ReadDialog(id);
        EXPECT_EQ(d.face, L"ＭＳ Ｐゴシック") << id;
        EXPECT_EQ(d.pointSize, 9) << id;
        std::vector<Control> shown;
        for (const Control& c : d.controls)
            if (c.style & WS_VISIBLE) shown.push_back(c);
        // Keeps the loops below from passing with nothing to check.
        EXPECT_GE(shown.size(), 4u) << id;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const Control& a = shown[i];
            EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.cx <= d.cx && a.y + a.cy <= d.cy)
                << "dialog " << id << ": control " << a.id << " at " << a.x << "," << a.y << " is cut off";
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                const Control& b = shown[j];
                // Two rectangles are apart if one ends where the other begins or sooner, on either
                // axis. Touching edges are allowed: x 10 with width 20 ends at 30, clear of a
                // control at x 30.
                const bool apart = a.x + a.cx <= b.x || b.x + b.cx <= a.x || a.y + a.cy <= b.y || b.y + b.cy <= a.y;
                EXPECT_TRUE(apart) << "dialog " << id << ": controls " << i << " and " << j << " overlap";
            }
        }
    }
}

TEST(Resources, AboutMenuString) {
    // Strings are stored in blocks of 16 numbered from 1, so an id of 101 would lie in block 101 /
    // 16 + 1 = 7.
    EXPECT_FALSE(Resource(RT_STRING, IDS_ABOUTBOX / 16 + 1, kJapanese).empty());
    wchar_t text[64] = {};
    ASSERT_GT(::LoadStringW(nullptr, IDS_ABOUTBOX, text, 64), 0);
    EXPECT_STREQ(text, L"varnim のﾊﾞｰｼﾞｮﾝ情報(&A)...");
}

TEST(Resources, IconHasTwoSixteenColourImagesWithMasks) {
    const std::string_view group = Resource(RT_GROUP_ICON, IDR_MAINFRAME, kJapanese);
    // A header of three WORDs, then 14 bytes for each image: 34 in all.
    ASSERT_EQ(group.size(), 6u + 2 * 14);
    TemplateReader r(group);
    r.Take<WORD>();
    EXPECT_EQ(r.Take<WORD>(), 1);  // icons
    ASSERT_EQ(r.Take<WORD>(), 2);
    for (const int size : {32, 16}) {
        EXPECT_EQ(r.Take<BYTE>(), size);
        EXPECT_EQ(r.Take<BYTE>(), size);
        EXPECT_EQ(r.Take<BYTE>(), 16);  // colours
        r.Take<BYTE>();
        EXPECT_EQ(r.Take<WORD>(), 1);  // planes
        EXPECT_EQ(r.Take<WORD>(), 4);  // bits per pixel
        const DWORD bytes = r.Take<DWORD>();
        const WORD id = r.Take<WORD>();
        // Four bits per pixel, two pixels to a byte: 512 bytes for 32 and 128 for 16.
        const int xorBytes = size * size / 2;
        // One bit per pixel, with each row padded to four bytes: 32 * 4 = 128, and 16 * 4 = 64
        // although 16 pixels fill only two bytes.
        const int maskBytes = size * ((size + 31) / 32 * 4);
        // A 40-byte bitmap header and 16 palette entries of four bytes come first, so the totals
        // are 104 + 512 + 128 = 744 and 104 + 128 + 64 = 296.
        EXPECT_EQ(bytes, static_cast<DWORD>(40 + 16 * 4 + xorBytes + maskBytes)) << size;
        EXPECT_EQ(Resource(RT_ICON, id, kJapanese).size(), bytes) << size;
    }
}

std::wstring VersionString(const void* block, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    // The key joins language 0411 and code page 04b0, the same pair the translation entry must
    // hold.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\041104b0\\") + name;
    // The marker keeps an absent name apart from one present with an empty value, which several of
    // the expected strings have.
    if (!::VerQueryValueW(block, path.c_str(), reinterpret_cast<void**>(&value), &length)) return L"<missing>";
    return length ? std::wstring(value) : std::wstring();
}

TEST(Resources, VersionBlock) {
    ASSERT_FALSE(Resource(RT_VERSION, 1, kJapanese).empty());
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The size is 0 on failure, which leaves the block empty for the check below.
    std::vector<char> block(::GetFileVersionInfoSizeW(self, nullptr));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(::GetFileVersionInfoW(self, 0, static_cast<DWORD>(block.size()), block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root path gives the fixed part. The pointer leads into block, which must outlive its
    // use.
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each half packs two 16-bit numbers, high one first: 0x00000000 and 0x00020000 read as 0, 0,
    // 2, 0, matching the FileVersion string, and the product pair reads as 1, 0, 0, 1.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00000000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00020000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);

    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } strings[] = {
        {L"Comments", L""}, {L"CompanyName", L""}, {L"FileDescription", L"Varnim Ver 0.2"},
        {L"FileVersion", L"0, 0, 2, 0"}, {L"InternalName", L"varnim"}, {L"LegalTrademarks", L""},
        {L"OriginalFilename", L"varnim.EXE"}, {L"PrivateBuild", L""}, {L"ProductName", L"varnim ｱﾌﾟﾘｹｰｼｮﾝ"},
        {L"ProductVersion", L"1, 0, 0, 1"}, {L"SpecialBuild", L""},
    };
    for (const auto& s : strings) EXPECT_EQ(VersionString(block.data(), s.name), s.value) << s.name;
    // Only the presence of this string is checked, not its text.
    EXPECT_NE(VersionString(block.data(), L"LegalCopyright"), L"<missing>");

    WORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                                 reinterpret_cast<void**>(&translation), &length));
    // Four bytes are two WORDs, so there is exactly one language and code page pair.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0411);
    EXPECT_EQ(translation[1], 0x04B0);
}

TEST(Resources, ManifestSelectsCommonControlsSixInEnglish) {
    // Windows takes an executable's own manifest from id 1.
    const std::string_view manifest = Resource(RT_MANIFEST, 1, kEnglishUs);
    ASSERT_FALSE(manifest.empty());
    // Searched as plain text, so spelling, case and quotes must match exactly, while the order of
    // the attributes is free.
    for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\"", "type=\"win32\"",
                             "version=\"6.0.0.0\"", "processorArchitecture=\"X86\"", "language=\"*\""})
        EXPECT_NE(manifest.find(part), std::string_view::npos) << part;
    EXPECT_EQ(manifest.find("requestedExecutionLevel"), std::string_view::npos);
}

}  // namespace
