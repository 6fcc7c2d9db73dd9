// The resources of varnim.exe, linked into this test, read back the way the
// dialog manager and the shell read them.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialog/res/resource.h"

namespace {

const WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
const WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

std::string_view Resource(LPCSTR type, WORD id, WORD language) {
    HRSRC found = ::FindResourceExA(nullptr, type, MAKEINTRESOURCEA(id), language);
    if (!found) return {};
    return {static_cast<const char*>(::LockResource(::LoadResource(nullptr, found))),
            ::SizeofResource(nullptr, found)};
}

// Reads a dialog template field by field.
class TemplateReader {
public:
    explicit TemplateReader(std::string_view bytes) : m_p(bytes.data()) {}
    template <typename T>
    T Take() {
        T value;
        std::memcpy(&value, m_p, sizeof value);
        m_p += sizeof value;
        return value;
    }
    std::wstring String() {
        std::wstring text;
        for (wchar_t c; (c = static_cast<wchar_t>(Take<WORD>())) != 0;) text += c;
        return text;
    }
    // A string, an ordinal written as "#n", or "" for none.
    std::wstring NameOrOrdinal() {
        WORD first;
        std::memcpy(&first, m_p, sizeof first);
        if (first == 0xFFFF) {
            Take<WORD>();
            return L"#" + std::to_wstring(Take<WORD>());
        }
        return String();
    }
    void AlignToDword(const char* base) {
        while ((m_p - base) % 4) ++m_p;
    }

private:
    const char* m_p;
};

struct Control {
    DWORD style, exStyle, helpId;
    short x, y, cx, cy;
    int id;
    std::wstring cls, text;
    bool operator==(const Control&) const = default;
};

struct Dialog {
    bool extended;
    DWORD style, exStyle, helpId;
    short x, y, cx, cy;
    std::wstring menu, cls, caption;
    WORD pointSize, weight;
    BYTE italic, charset;
    std::wstring face;
    std::vector<Control> controls;
};

Dialog ReadDialog(WORD id) {
    const std::string_view bytes = Resource(RT_DIALOG, id, kJapanese);
    EXPECT_FALSE(bytes.empty()) << "no Japanese dialog " << id;
    Dialog d{};
    if (bytes.empty()) return d;
    TemplateReader r(bytes);
    d.extended = bytes.size() > 4 && std::memcmp(bytes.data(), "\x01\x00\xff\xff", 4) == 0;
    WORD count;
    if (d.extended) {
        r.Take<DWORD>();
        d.helpId = r.Take<DWORD>();
        d.exStyle = r.Take<DWORD>();
        d.style = r.Take<DWORD>();
    } else {
        d.style = r.Take<DWORD>();
        d.exStyle = r.Take<DWORD>();
    }
    count = r.Take<WORD>();
    d.x = r.Take<short>(), d.y = r.Take<short>(), d.cx = r.Take<short>(), d.cy = r.Take<short>();
    d.menu = r.NameOrOrdinal();
    d.cls = r.NameOrOrdinal();
    d.caption = r.String();
    if (d.style & DS_SETFONT) {
        d.pointSize = r.Take<WORD>();
        if (d.extended) d.weight = r.Take<WORD>(), d.italic = r.Take<BYTE>(), d.charset = r.Take<BYTE>();
        d.face = r.String();
    }
    for (WORD i = 0; i < count; ++i) {
        r.AlignToDword(bytes.data());
        Control c{};
        if (d.extended) {
            c.helpId = r.Take<DWORD>();
            c.exStyle = r.Take<DWORD>();
            c.style = r.Take<DWORD>();
        } else {
            c.style = r.Take<DWORD>();
            c.exStyle = r.Take<DWORD>();
        }
        c.x = r.Take<short>(), c.y = r.Take<short>(), c.cx = r.Take<short>(), c.cy = r.Take<short>();
        c.id = d.extended ? static_cast<int>(r.Take<DWORD>()) : static_cast<short>(r.Take<WORD>());
        c.cls = r.NameOrOrdinal();
        c.text = r.NameOrOrdinal();
        r.Take<WORD>();  // no creation data in these templates
        d.controls.push_back(c);
    }
    return d;
}

constexpr wchar_t kButton[] = L"#128";
constexpr wchar_t kStatic[] = L"#130";
constexpr wchar_t kFont[] = L"ＭＳ Ｐゴシック";

TEST(Resources, MainDialogTemplate) {
    const Dialog d = ReadDialog(IDD_MAIN_DIALOG);
    EXPECT_TRUE(d.extended);
    EXPECT_EQ(d.style, 0x90CA00C0u);
    EXPECT_EQ(d.exStyle, 0x00040010u);
    EXPECT_EQ(d.helpId, 0u);
    EXPECT_EQ((std::vector<int>{d.x, d.y, d.cx, d.cy}), (std::vector<int>{0, 0, 139, 69}));
    EXPECT_EQ(d.menu, L"");
    EXPECT_EQ(d.cls, L"");
    EXPECT_EQ(d.caption, L"Varnim Ver 0.2");
    EXPECT_EQ(d.pointSize, 9);
    EXPECT_EQ(d.weight, 0);
    EXPECT_EQ(d.italic, 0);
    EXPECT_EQ(d.charset, 1);
    EXPECT_EQ(d.face, kFont);
    const std::vector<Control> expected = {
        {0x50010001, 0, 0, 41, 48, 50, 14, IDOK, kButton, L"OK"},
        {0x40010000, 0, 0, 82, 7, 50, 14, IDCANCEL, kButton, L"ｷｬﾝｾﾙ"},
        {0x50020000, 0, 0, 7, 7, 125, 8, -1, kStatic, L"ここへドロップしてください( .h や .cpp )"},
        {0x50010003, 0, 0, 7, 21, 48, 10, IDC_CHECK_BR, kButton, L"<br>入れる"},
        {0x50010003, 0, 0, 7, 32, 49, 10, IDC_CHECK_NEWLINE, kButton, L"改行入れる"},
        {0x50010003, 0, 0, 71, 22, 61, 10, IDC_CHECK_HTML, kButton, L"htmlの形にする"},
    };
    EXPECT_EQ(d.controls, expected);
}

TEST(Resources, AboutBoxTemplate) {
    const Dialog d = ReadDialog(IDD_ABOUTBOX);
    EXPECT_FALSE(d.extended);
    EXPECT_EQ(d.style, 0x80C800C0u);
    EXPECT_EQ(d.exStyle, 0u);
    EXPECT_EQ((std::vector<int>{d.x, d.y, d.cx, d.cy}), (std::vector<int>{0, 0, 235, 55}));
    EXPECT_EQ(d.menu, L"");
    EXPECT_EQ(d.cls, L"");
    EXPECT_EQ(d.caption, L"varnimのﾊﾞｰｼﾞｮﾝ情報");
    EXPECT_EQ(d.pointSize, 9);
    EXPECT_EQ(d.face, kFont);
    ASSERT_EQ(d.controls.size(), 4u);
    EXPECT_EQ(d.controls[0], (Control{0x50000003, 0, 0, 11, 17, 20, 20, -1, kStatic, L"#128"}));
    EXPECT_EQ(d.controls[1], (Control{0x50020080, 0, 0, 40, 10, 133, 8, -1, kStatic, L"Varnim簡易ソフト Version 0.2"}));
    const Control& copyright = d.controls[2];
    EXPECT_EQ((Control{copyright.style, 0, 0, copyright.x, copyright.y, copyright.cx, copyright.cy, -1,
                       copyright.cls, copyright.text}),
              (Control{0x50020000, 0, 0, 40, 25, 157, 8, -1, kStatic, copyright.text}));
    EXPECT_FALSE(copyright.text.empty());
    EXPECT_EQ(d.controls[3], (Control{0x50030001, 0, 0, 178, 7, 50, 14, IDOK, kButton, L"OK"}));
}

TEST(Resources, AboutMenuString) {
    EXPECT_FALSE(Resource(RT_STRING, IDS_ABOUTBOX / 16 + 1, kJapanese).empty());
    wchar_t text[64] = {};
    ASSERT_GT(::LoadStringW(nullptr, IDS_ABOUTBOX, text, 64), 0);
    EXPECT_STREQ(text, L"varnim のﾊﾞｰｼﾞｮﾝ情報(&A)...");
}

TEST(Resources, IconHasTwoSixteenColourImagesWithMasks) {
    const std::string_view group = Resource(RT_GROUP_ICON, IDR_MAINFRAME, kJapanese);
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
        const int xorBytes = size * size / 2;
        const int maskBytes = size * ((size + 31) / 32 * 4);
        EXPECT_EQ(bytes, static_cast<DWORD>(40 + 16 * 4 + xorBytes + maskBytes)) << size;
        EXPECT_EQ(Resource(RT_ICON, id, kJapanese).size(), bytes) << size;
    }
}

std::wstring VersionString(const void* block, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\041104b0\\") + name;
    if (!::VerQueryValueW(block, path.c_str(), reinterpret_cast<void**>(&value), &length)) return L"<missing>";
    return length ? std::wstring(value) : std::wstring();
}

TEST(Resources, VersionBlock) {
    ASSERT_FALSE(Resource(RT_VERSION, 1, kJapanese).empty());
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::vector<char> block(::GetFileVersionInfoSizeW(self, nullptr));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(::GetFileVersionInfoW(self, 0, static_cast<DWORD>(block.size()), block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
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
    EXPECT_NE(VersionString(block.data(), L"LegalCopyright"), L"<missing>");

    WORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                                 reinterpret_cast<void**>(&translation), &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0411);
    EXPECT_EQ(translation[1], 0x04B0);
}

TEST(Resources, ManifestSelectsCommonControlsSixInEnglish) {
    const std::string_view manifest = Resource(RT_MANIFEST, 1, kEnglishUs);
    ASSERT_FALSE(manifest.empty());
    for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\"", "type=\"win32\"",
                             "version=\"6.0.0.0\"", "processorArchitecture=\"X86\"", "language=\"*\""})
        EXPECT_NE(manifest.find(part), std::string_view::npos) << part;
    EXPECT_EQ(manifest.find("requestedExecutionLevel"), std::string_view::npos);
}

}  // namespace
