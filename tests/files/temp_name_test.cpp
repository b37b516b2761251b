// The tool's temporary-file names: made and read back, cut at their limit between characters;
// the names the system's file service makes read back and are swept as leftovers.
#include "files/temp_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "files/file_service.h"
#include "files/forwarding_file_service.h"
#include "files/leftover_temps.h"
#include "tests/support/temp_dir.h"

namespace talvora {
namespace {

std::string repeated(const std::string& part, int times) {
    std::string text;
    for (int k = 0; k < times; ++k) text += part;
    return text;
}

// Whether the text is whole UTF-8: no character cut at either end.
bool wholeUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if ((lead & 0xC0) == 0x80 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

const std::string kLao = "\xE0\xBA\x81";  // one three-byte character

TEST(TemporaryName, MadeAndReadBack) {
    const struct {
        const char* label;
        std::string from;  // the document's name, or the backup's for an aside one
        bool aside;
        std::string madeFrom;  // what the name gives back
        bool mayBeCut;
        // Names beside it: those it may have been made from (the name itself, cut to the stem,
        // or the beginning of it, as a backup's name begins with the document's), and others.
        std::vector<std::string> madeOf, notMadeOf;
    } rows[] = {
        {"plain", "a.html", false, "a.html", false, {"a.html", "a.htm"}, {"b.html", "a.html.bak"}},
        {"dots and the marker",
         "a b.talvora-7-abcdef.tmp.html",
         false,
         "a b.talvora-7-abcdef.tmp.html",
         false,
         {"a b.talvora-7-abcdef.tmp.html"},
         {"a b.talvora-7-abcdef.tmp.html.bak"}},
        {"a backup's", "a.html.bak", false, "a.html.bak", false, {"a.html", "a.html.bak"}, {}},
        {"at the limit",
         repeated("n", 96),
         false,
         repeated("n", 96),
         true,
         {repeated("n", 96)},
         {}},
        {"long, cut at the limit",
         repeated("n", 250) + ".html",
         false,
         repeated("n", 96),
         true,
         {repeated("n", 250) + ".html", repeated("n", 97)},
         {repeated("n", 95) + "m" + repeated("n", 10), repeated("m", 250)}},
        {"UTF-8, cut between characters",
         "a" + repeated(kLao, 40) + ".html",
         false,
         "a" + repeated(kLao, 31),
         true,
         {"a" + repeated(kLao, 40) + ".html", "a" + repeated(kLao, 32)},
         {"a" + repeated(kLao, 31) + "xy" + repeated(kLao, 5)}},
        {"UTF-8 within the limit",
         repeated(kLao, 20) + ".html",
         false,
         repeated(kLao, 20) + ".html",
         false,
         {repeated(kLao, 20) + ".html"},
         {repeated(kLao, 21) + ".html"}},
        {"aside", "a.html.bak", true, "a.html.bak", false, {"a.html", "a.html.bak"}, {"b.html"}},
        {"aside, long UTF-8",
         repeated(kLao, 40) + ".html.bak",
         true,
         repeated(kLao, 31),
         true,
         {repeated(kLao, 40) + ".html", repeated(kLao, 40) + ".html.bak"},
         {repeated(kLao, 31) + "x.html.bak"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string stem = row.aside ? asideStem(row.from) : row.from;
        const std::string name = temporaryName(stem, 4321, "AbC9xz");
        EXPECT_TRUE(wholeUtf8(name)) << name;
        EXPECT_LE(name.size(),
                  1 + kTemporaryStemLimit + std::string(".talvora-4321-AbC9xz.tmp").size());
        TemporaryName parsed;
        ASSERT_TRUE(parseTemporaryName(name, parsed)) << name;
        EXPECT_EQ(parsed.owner, 4321);
        EXPECT_EQ(parsed.aside, row.aside);
        EXPECT_EQ(parsed.madeFrom, row.madeFrom);
        EXPECT_EQ(parsed.stem, row.aside ? row.madeFrom + "~" : row.madeFrom);
        EXPECT_EQ(parsed.mayBeCut, row.mayBeCut);
        EXPECT_EQ(temporaryFileOwner(name), 4321);
        EXPECT_EQ(temporaryFileStem(name), parsed.stem);
        for (const std::string& n : row.madeOf) EXPECT_TRUE(madeFromName(parsed, n)) << n;
        for (const std::string& n : row.notMadeOf) EXPECT_FALSE(madeFromName(parsed, n)) << n;
    }
}

TEST(TemporaryName, OtherNamesAreNotOfTheForm) {
    for (const std::string name :
         {"a.html", ".a.html.talvora-1-abcdef.tm", ".a.html.talvora-1-abc_ef.tmp",
          ".a.html.talvora-1234567890-abcdef.tmp", ".a.html.talvora-1abcdef.tmp",
          ".a.html-1-abcdef.tmp", "..talvora-1-abcdef.tmp"}) {
        TemporaryName parsed;
        EXPECT_FALSE(parseTemporaryName(name, parsed)) << name;
        EXPECT_EQ(temporaryFileOwner(name), 0) << name;
    }
}

// The system's file service, with the tool's mark proven on every file it made: Windows has no
// such mark, and the sweep removes nothing unproven.
class MarkedFileService final : public ForwardingFileService {
public:
    using ForwardingFileService::ForwardingFileService;
    int createTempAt(Handle folder, const std::string& stem, std::string& name,
                     Handle& handle) override {
        const int err = inner_.createTempAt(folder, stem, name, handle);
        if (err == 0) made_.insert(name);
        return err;
    }
    int hasTempMark(Handle, const std::string& name, bool& marked) override {
        marked = made_.count(name) > 0;
        return 0;
    }

private:
    std::set<std::string> made_;
};

// What the system's file service names a temporary file (POSIX or Windows, whichever is built)
// is what parseTemporaryName reads: this process, the document's name (cut where it is long)
// and, once the file is left behind, the sweep of the folder takes it for a leftover of that
// document and removes it alone.
TEST(TemporaryName, TheServiceMakesWhatTheSweepReads) {
    const struct {
        const char* what;
        std::string document;
        bool cut;
    } rows[] = {
        {"a short name", "a.html", false},
        {"spaces and dots", "my page.v2.html", false},
        {"a name past the limit", std::string(120, 'n') + ".html", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const test::TempDir dir;
        test::writeFile(dir.file(row.document), "page");
        auto system = makeSystemFileService();
        MarkedFileService files(*system);
        FileService::Handle folder = 0;
        ASSERT_EQ(files.openFolder(dir.path(), folder), 0);
        std::string name;
        FileService::Handle handle = 0;
        ASSERT_EQ(files.createTempAt(folder, row.document, name, handle), 0);
        (void)files.close(handle);
        (void)files.closeFolder(folder);

        TemporaryName parsed;
        ASSERT_TRUE(parseTemporaryName(name, parsed)) << name;
        EXPECT_EQ(parsed.owner, static_cast<long>(::getpid()));
        EXPECT_FALSE(parsed.aside);
        EXPECT_EQ(parsed.mayBeCut, row.cut);
        EXPECT_TRUE(madeFromName(parsed, row.document));
        EXPECT_FALSE(madeFromName(parsed, "other.html"));
        EXPECT_EQ(temporaryFileOwner(name), parsed.owner);

        std::vector<std::string> removed;
        removeLeftoverTemps(files, dir.path(), removed);
        EXPECT_EQ(removed, std::vector<std::string>{name});
        EXPECT_EQ(dir.entries(), std::vector<std::string>{row.document});
    }
}

}  // namespace
}  // namespace talvora
