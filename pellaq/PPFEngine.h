// Applies PPF 1.0, 2.0 and 3.0 patches to a disc image in place, and undoes
// 3.0 patches that carry undo data. Free functions over two open streams;
// one run at a time, on a worker started through the bridge.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

namespace pellaq {

inline constexpr int kFileIdDizMax = 3072;
inline constexpr int kFileIdDizBufferSize = kFileIdDizMax + 1;
inline constexpr int kDescriptionBufferSize = 51;

// Module state. The main thread touches it only while no worker runs.
extern std::FILE* gPatchFile; // "rb"
extern std::FILE* gImageFile; // "rb+": changed in place
extern uint8_t gPatchMode;    // 1 apply, 2 undo

// Results of ppfOpenFiles.
enum : int {
    kOpenOk = 0,
    kOpenImageFailed = 1,
    kOpenPatchFailed = 2,
    kOpenSameFile = 3, // the image and the patch are one file: nothing stays open
    kOpenBusy = 4,     // a worker still owns the open files: nothing was changed
};

int ppfInitThreading();
// Both files must be regular files; the image may also be a block device.
int ppfOpenFiles(const char* imagePath, const char* patchPath);

// Opens a patch for reading ("rb") or an image for reading and writing
// ("rb+"). Files of other kinds (a FIFO, a terminal, a folder) are not
// opened: an open or a read of one may wait for ever.
enum class FileRole { Patch, Image };
struct OpenedStream {
    std::FILE* stream = nullptr;
    bool otherKind = false; // refused for its kind, not for the open
};
OpenedStream ppfOpenStream(const char* path, FileRole role);
// Does nothing while a worker exists: it owns the files and closes them itself.
void ppfCloseFiles();

// 1 to 3 for a PPF1/PPF2/PPF3 header, else 0.
int ppfReadVersion(std::FILE* stream);
uint8_t ppfHasUndoData(std::FILE* stream);

struct FileIdDiz {
    uint32_t length = 0; // the stored text length
    bool present = false;
};
FileIdDiz ppfFileIdDizLength(std::FILE* stream, int version);
// At most kFileIdDizMax bytes of text, NUL-terminated; the buffer holds at
// least kFileIdDizBufferSize bytes. Returns the length, 0 when there is none.
int ppfReadFileIdDiz(std::FILE* stream, int version, std::span<char> buffer);
// The 50-byte description, NUL-terminated; the buffer holds at least 51 bytes.
void ppfReadDescription(std::FILE* stream, std::span<char> buffer);

// 0: a worker runs and owns both files. Otherwise both stay open for the
// caller. EBUSY while a worker exists, before anything of its run is touched.
int ppfStartPatchThread(uint8_t mode);

void ppfApplyV1Thread();
void ppfApplyV2Thread();
void ppfApplyV3Thread();

// Texts a run ends with when it fails (English keys for the sheet).
inline constexpr const char* kPatchReadError = "Error while reading the patch file!";
inline constexpr const char* kImageReadError = "Error while reading the image file!";
inline constexpr const char* kImageWriteError = "Error while writing the image file!";
inline constexpr const char* kPatchDamaged = "The patch file is damaged: a record runs past the end of the patch data.";
inline constexpr const char* kPatchTooShort = "The patch file is damaged: it is too short for its header.";
inline constexpr const char* kPatchBeyondAnyFile = "The patch writes past the largest offset a file can have.";
inline constexpr const char* kNoUndoData = "The selected patch does not support undo.";

} // namespace pellaq
