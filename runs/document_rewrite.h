// One document's rewrite: what its new content is, and replacing it safely.
//
// The default is the window's rewrite: the bytes made into line text (line_text.h), the
// word-break rules applied, a document without any line refused. Any option of
// DocumentOptions makes it byte exact instead (document_transform.h): line ends stay as they
// are, and an empty document is simply empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "files/backup_numbering.h"
#include "files/group_commit.h"
#include "files/safe_replace.h"
#include "transform/document_transform.h"

namespace talvora {

struct RewriteSettings {
    DocumentOptions document;
    std::optional<std::string> backupSuffix;  // keep the old version as FILE plus this
    // With Numbered (or Existing, for a file that has numbered backups), FILE.~N~ instead.
    BackupNumbering backupNumbering = BackupNumbering::Simple;
    // A page of more bytes (when not 0) is refused as too large instead of read: the rewrite
    // holds the page whole while its new content streams out, and must not drive the machine
    // into swap.
    std::uint64_t largestPage = 0;
    // The command line keeps a page's permission bits exactly; its window-rewrite option, like
    // the window, makes the new file writable by its owner.
    ModeKeeping modes = ModeKeeping::Exact;
    // A document whose new content equals its bytes is left as it is, not rewritten (always so
    // with a backup).
    bool keepUnchanged = false;
    // About how much of the new content is made and written at a time.
    std::size_t pieceBytes = std::size_t{1} << 20;

    bool byteExact() const { return document.byteExact(); }
};

// What the converter is asked for a document: the window's rewrite unless an option makes it
// byte exact; the marks counted when countMarks.
ConversionOptions conversionOptionsOf(const RewriteSettings& settings, bool countMarks = false);

// The document's new content; fails for a page in UTF-16 or UTF-32 (page_encoding.h) and for a
// document the window's rewrite refuses. When changes is given, the marks added and removed are
// added to it (document_transform.h).
[[nodiscard]] IoFailure newContentOf(const RewriteSettings& settings, const std::string& bytes,
                                     std::string& content, MarkChanges* changes = nullptr);

// Loads the document and works out its new content, writing nothing. within: as loadFile.
[[nodiscard]] IoFailure previewFile(FileService& files, const RewriteSettings& settings,
                                    const std::string& path, LoadedFile& file, std::string& content,
                                    const std::string& within = {},
                                    LockWait wait = LockWait::Block);

// Shown the bytes of a document as they were read, before it is replaced.
using ReadInspector = std::function<void(const std::string& bytes)>;

// Loads, transforms and replaces the document (with its backup when asked); durable on success.
// The new content goes to the temporary file piece by piece as it is made, never whole in
// memory.
// With a backup or keepUnchanged, a document whose new content equals its bytes is not written
// at all, and unchanged (when given) says so. within: as loadFile.
[[nodiscard]] IoFailure rewriteFile(FileService& files, const RewriteSettings& settings,
                                    const std::string& path, const ReadInspector& inspect = {},
                                    const std::string& within = {}, bool* unchanged = nullptr);

// The same up to the commit of a group (group_commit.h); a document left as it was (see
// rewriteFile) succeeds with nothing staged (StagedReplacement::Stage::None). Without a backup
// the new content is
// staged beside the document, its flush only started, the document kept locked until its
// commit; with one the document is replaced at once, the backup made durable before it, and
// only the folder's sync is left to the group. It never waits for a lock, so that a run never
// waits while it holds the locks of its staged documents: a document locked by another run, or
// by a document of the same run staged before it (a second hard link), gives kLockBusy and is
// left as it was, to be rewritten on its own once the run holds no lock.
[[nodiscard]] IoFailure stageRewrite(FileService& files, const RewriteSettings& settings,
                                     const std::string& path, StagedReplacement& staged,
                                     const ReadInspector& inspect = {},
                                     const std::string& within = {});

}  // namespace talvora
