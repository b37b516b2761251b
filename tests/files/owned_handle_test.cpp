// Handles that close themselves: closed once when their owner goes, never after a move away,
// and at once by reset.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "files/forwarding_file_service.h"
#include "files/owned_handle.h"

namespace talvora {
namespace {

// Records what is closed and closes nothing real.
class ClosingRecorder final : public ForwardingFileService {
public:
    using ForwardingFileService::ForwardingFileService;
    // The tests use made-up handle numbers, so nothing is passed on to the wrapped service; 0
    // reports success.
    int close(Handle handle) override {
        files.push_back(handle);
        return 0;
    }
    int closeFolder(Handle folder) override {
        folders.push_back(folder);
        return 0;
    }
    // Kept apart to show which of the two close calls a handle used, and in closing order.
    std::vector<Handle> files, folders;
};

TEST(OwnedHandle, ClosesOnceWhenItsLastOwnerGoes) {
    auto system = makeSystemFileService();
    // Declared outside the block below, so it is still there when the handles close at the block's
    // end.
    ClosingRecorder recorder(*system);
    {
        OpenFolder a(recorder, 7);
        OpenFolder b = std::move(a);
        OpenFolder c;
        c = std::move(b);
        EXPECT_EQ(c.get(), 7);
        EXPECT_TRUE(recorder.folders.empty());
        const OpenFile f(recorder, 9);
    }
    // A single 7 proves that a and b, both moved from, closed nothing.
    EXPECT_EQ(recorder.folders, std::vector<FileService::Handle>{7});
    EXPECT_EQ(recorder.files, std::vector<FileService::Handle>{9});
}

TEST(OwnedHandle, ResetClosesAtOnceAndAnAssignmentClosesWhatItReplaces) {
    auto system = makeSystemFileService();
    ClosingRecorder recorder(*system);
    OpenFolder a(recorder, 1);
    a.reset();
    EXPECT_EQ(recorder.folders, std::vector<FileService::Handle>{1});
    OpenFolder b(recorder, 2);
    // The temporary gives up 3 without closing it, so only the replaced 2 is recorded here.
    b = OpenFolder(recorder, 3);
    EXPECT_EQ(recorder.folders, (std::vector<FileService::Handle>{1, 2}));
    b.reset();
    // The second reset finds nothing held, so 3 is recorded once.
    b.reset();
    EXPECT_EQ(recorder.folders, (std::vector<FileService::Handle>{1, 2, 3}));
}

}  // namespace
}  // namespace talvora
