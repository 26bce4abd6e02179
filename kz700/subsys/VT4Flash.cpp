// Flash files over the host link: uploads in two passes (the low 7 bits of every byte, then the
// high bits packed 7 a byte) closed by a checksum, downloads served by the poll within the output
// throttle, deletes, and batch streams (uploads of ids 110 to 127 whose frames are dispatched,
// plain or LZRW1-packed). The frame's flash is a folder of files under the settings folder.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/support/LZRW1.h"
#include "app/util/SettingsFolder.h"
#include "korvel/system/KorvelAlloc.h"
#include "kz700/subsys/HostSupport.h"
#include "kz700/subsys/MIDIParser.h"
#include "kz700/subsys/MIDIServices.h"
#include "kz700/subsys/SysSub.h"
#include "kz700/subsys/VT4Sub.h"
#include "kz700/subsys/Velmor.h"

namespace {

constexpr const char* kFlashFolder = "VirtualKZ_Flash";
constexpr int kDownloadBytes = 480;
// Each packed byte carries the high bits of 7 file bytes, so one full frame of bits covers 3360 of
// them.
constexpr uint32_t kDownloadBitsSource = 7 * kDownloadBytes;

int OwnId() { return mdsubsys_mgr != nullptr ? mdsubsys_mgr->frameId & 0x7F : 0; }

// Gives back the size + 4 bytes that VT4BeginFileUpload charged and empties the slot, so releasing
// it again does nothing. The slot need not be in sub->uploads: VT4EndFileUpload passes its local
// copy.
void Release(VT4SubSystem* sub, VT4UploadSlot* slot) {
  if (slot->buffer != nullptr) {
    korvel::korvelFree(slot->buffer);
    sub->uploadBytes -= (uint64_t)slot->size + 4;
  }
  *slot = VT4UploadSlot{};
}

// Null for an id out of range or with no upload open, which makes stray data and end frames fall
// through without effect.
VT4UploadSlot* Slot(VT4SubSystem* sub, int id) {
  if (id < 0 || id >= VT4_FILE_IDS || sub->uploads[id].buffer == nullptr) return nullptr;
  return &sub->uploads[id];
}

// A folder that is there and is a folder (not a link to one); made 0700 with create.
bool Folder(const char* path, bool create) {
  struct stat st;
  if (lstat(path, &st) == 0) return S_ISDIR(st.st_mode);
  if (!create || errno != ENOENT) return false;
  // EEXIST means the folder appeared between the two calls; it is accepted if it really is a
  // folder.
  return mkdir(path, 0700) == 0 || (errno == EEXIST && lstat(path, &st) == 0 && S_ISDIR(st.st_mode));
}

const char* FileNameOf(int id) {
  // One shared buffer: the returned name lasts only until the next call.
  static char name[32];
  snprintf(name, sizeof name, "vantrel_flash_%d.bin", id);
  return name;
}

// WriteFile: the bytes to a new owner-only file beside path, synced, then renamed over it.
bool WriteFile(const char* path, const uint8_t* data, uint32_t size) {
  // Holds the longest path GetFlashFilePath can return, 4095 characters, plus the suffix.
  char temp[4200];
  if (snprintf(temp, sizeof temp, "%s.XXXXXX", path) >= (int)sizeof temp) return false;
  // Being in the target's own folder keeps both names on one file system, which rename needs to
  // replace the old file in a single step.
  const int fd = mkstemp(temp);  // 0600
  if (fd < 0) return false;
  bool ok = true;
  // write may take only part of the data, so the loop goes on from what was accepted; a signal
  // just repeats the call.
  for (uint32_t done = 0; ok && done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += (uint32_t)n;
  }
  // Synced before the rename, so the final name is not given to contents that have yet to reach
  // the disk.
  ok = ok && fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released even after an earlier
  // failure.
  ok = (close(fd) == 0) && ok;
  ok = ok && rename(temp, path) == 0;
  if (!ok) unlink(temp);
  return ok;
}

// ReadFile: the whole file (not a link, owned by this user) in a buffer rounded up to 4 bytes.
uint8_t* ReadFile(const char* path, uint32_t* size) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  uint8_t* data = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size <= (off_t)VT4_UPLOAD_LIMIT) {
    const uint32_t n = (uint32_t)st.st_size;
    data = static_cast<uint8_t*>(korvel::korvelAlloc((n + 3) & ~3u));
    uint32_t done = 0;
    while (data != nullptr && done < n) {
      const ssize_t r = read(fd, data + done, n - done);
      if (r < 0 && errno == EINTR) continue;
      // End of file before n bytes means the file shrank after fstat; the short result is thrown
      // away below.
      if (r <= 0) break;
      done += (uint32_t)r;
    }
    if (data != nullptr && done != n) {
      korvel::korvelFree(data);
      data = nullptr;
    }
    if (data != nullptr) {
      // Clears the padding: a 5-byte file sits in an 8-byte buffer whose last 3 bytes are zero.
      // size is set only on success.
      memset(data + n, 0, ((n + 3) & ~3u) - n);
      *size = n;
    }
  }
  close(fd);
  return data;
}

// Send: a finished answer towards the host, an eighth of its length charged to the throttle.
void SendCharged(MIDISysEx* a) {
  if (a->Finish() == 0 || mdsubsys_mgr == nullptr) return;
  const int n = a->length;
  Velmor_Send_(mdsubsys_mgr->velmor, 57, nullptr, a, -1, -1);
  MDSERIAL_MarkSentBytes(1, n / 8);
}

// Runs an uploaded stream. Its first four bytes give a length, low byte first, and the rest is
// frames: plain for ids below 120, packed from 120 on. For plain streams that length is only held
// against the limit; the parse goes by the size received.
void BatchStream(int id, const uint8_t* data, uint32_t size) {
  const char* name = GetFlashFileName(id);
  if (size < 4) {
    SYSSUB_MsgAlertPrint("&eError:  decompression buffer size was too small!  (%s, %d bytes)\n", name, (int)size);
    return;
  }
  const uint32_t length = (uint32_t)data[0] | ((uint32_t)data[1] << 8) | ((uint32_t)data[2] << 16) |
                          ((uint32_t)data[3] << 24);
  if (length > VT4_BATCH_STREAM_LIMIT) {
    SYSSUB_MsgAlertPrint("&eError:  decompression buffer size was too large!  (%s, %d/%u bytes)\n", name,
                         (int)size, length);
    return;
  }
  // A dispatched frame can itself finish another batch upload and come back here, so entry is
  // counted. Every path after this point must reach VT4SUB_LeaveNested.
  if (!VT4SUB_EnterNested()) return;
  if (id < 120) {
    if (!ParseBatchSysexStream(data + 4, size - 4))
      SYSSUB_MsgAlertPrint("&eError, couldn't parse %d bytes of non-compressed data!\n", (int)(size - 4));
  } else {
    uint8_t* out = static_cast<uint8_t*>(korvel::korvelAlloc(length));
    if (out == nullptr) {
      SYSSUB_MsgAlertPrint("&eError allocating decompression buffer! (%s, %d/%u bytes)\n", name, (int)size, length);
    } else {
      const int32_t n = vexo::lzrw_decompress(data + 4, size - 4, out, length);
      // Frames are dispatched only if the unpacked size matches the announced one exactly; a
      // partial result is not run.
      if (n != (int32_t)length)
        SYSSUB_MsgAlertPrint("&eError, lzrw decompression returned wrong number of bytes! (%d vs %u)\n", (int)n,
                             length);
      else if (!ParseBatchSysexStream(out, length))
        SYSSUB_MsgAlertPrint("&eError, couldn't parse %u bytes of lzrw-decompressed data!\n", length);
      korvel::korvelFree(out);
    }
  }
  VT4SUB_LeaveNested();
}

}  // namespace

const char* GetFlashFileName(int id) {
  static char compressed[40];
  switch (id) {
    case 0: return "Boot Script";
    case 1: return "Project File";
    case 2: return "HTML ZIP File";
    case 3: return "Unmanaged project data";
    case 4: return "Unmanaged config data";
    default: break;
  }
  if (id < 120 || id >= VT4_FILE_IDS) return "Unknown File";
  // Names from id 120 up share one static buffer, which the next such call overwrites.
  snprintf(compressed, sizeof compressed, "Compressed Sysex Stream %u", (unsigned)id);
  return compressed;
}

// Builds the path in a static buffer, so the result must be used before the next call. Without
// HOME the bare name is returned, relative to the current directory. Null means that a folder is
// missing and may not be made, or that the path would be cut short.
const char* GetFlashFilePath(const char* name, bool create) {
  static char path[4096];
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    snprintf(path, sizeof path, "%s", name);
    return path;
  }
  if (snprintf(path, sizeof path, "%s/%s", home, vexo::SETTINGS_FOLDER_NAME) >= (int)sizeof path ||
      !Folder(path, create))
    return nullptr;
  // Each folder is checked or made before the next part is appended, since mkdir makes only one
  // level.
  const size_t at = strlen(path);
  if (snprintf(path + at, sizeof path - at, "/%s", kFlashFolder) >= (int)(sizeof path - at) || !Folder(path, create))
    return nullptr;
  const size_t end = strlen(path);
  if (snprintf(path + end, sizeof path - end, "/%s", name) >= (int)(sizeof path - end)) return nullptr;
  return path;
}

void VT4BeginFileUpload(VT4SubSystem* sub, int id, uint32_t size) {
  if (id < 0 || id >= VT4_FILE_IDS) return;
  VT4UploadSlot* slot = &sub->uploads[id];
  // Whatever was pending for this id is dropped first, even if the new upload is then refused.
  Release(sub, slot);
  const char* name = GetFlashFileName(id);
  if (size > VT4_UPLOAD_LIMIT) {
    SYSSUB_MsgAlertPrint("&eError, sxVT4BeginFileUpload file size is too big!  (%u bytes to store %s)\n", size, name);
    return;
  }
  // All pending uploads together stay within a bound: a peer cannot pin memory slot by slot.
  uint8_t* buffer = nullptr;
  if (sub->uploadBytes + size + 4 <= VT4_UPLOAD_TOTAL_LIMIT)
    buffer = static_cast<uint8_t*>(korvel::korvelAlloc(size + 4));
  if (buffer == nullptr) {
    SYSSUB_MsgAlertPrint("&eError allocating %u bytes to store %s\n", size, name);
    return;
  }
  // The second pass only sets high bits and never clears them, so the buffer has to start at zero.
  // Bytes that never arrive also have a fixed value for the checksum this way.
  memset(buffer, 0, size + 4);
  *slot = VT4UploadSlot{buffer, size, 0, 0};
  sub->uploadBytes += (uint64_t)size + 4;
}

void VT4FileUploadBytes(VT4SubSystem* sub, int id, uint32_t offset, const uint8_t* data, int n) {
  VT4UploadSlot* slot = Slot(sub, id);
  if (slot == nullptr) return;
  // A jump in the offset only raises a warning; the data still goes where the sender says, and the
  // checksum at the end decides.
  if (offset != slot->bytesOffset)
    SYSSUB_MsgAlertPrint("&wWarning, sxVT4FileUploadBytes[%d] offset was %u, expected %u\n", id, offset,
                         slot->bytesOffset);
  if (n <= 0 || offset >= slot->size) return;
  // Clips to the file's end: size 1000, offset 960 and 100 bytes store 40. The sum is taken in 64
  // bits so that a large offset cannot wrap round.
  const uint32_t count = (uint64_t)offset + (uint64_t)n > slot->size ? slot->size - offset : (uint32_t)n;
  // Whole bytes are overwritten, high bits included, so a range must get its low bits before its
  // high bits.
  memcpy(slot->buffer + offset, data, count);
  slot->bytesOffset = offset + count;
}

void VT4FileUploadBits(VT4SubSystem* sub, int id, uint32_t offset, const uint8_t* data, int n) {
  VT4UploadSlot* slot = Slot(sub, id);
  if (slot == nullptr) return;
  if (offset != slot->bitsOffset)
    SYSSUB_MsgAlertPrint("&wWarning, sxVT4FileUploadBits[%d] offset was %u, expected %u\n", id, offset,
                         slot->bitsOffset);
  // Bit 0 of each packed byte belongs to the first of its seven file bytes: 0x05 at offset 0 sets
  // the high bit of bytes 0 and 2. The last packed byte may cover fewer than seven.
  uint32_t at = offset;
  for (int k = 0; k < n && at < slot->size; k++)
    for (int bit = 0; bit < 7 && at < slot->size; bit++, at++)
      if (data[k] & (1 << bit)) slot->buffer[at] |= 0x80;
  slot->bitsOffset = at;
}

// Closes an upload: checks the sum, then writes ids below 110 to disk or runs higher ones as a
// batch stream. Incomplete passes only produce warnings; a wrong checksum is what stops the data
// from being used.
void VT4EndFileUpload(VT4SubSystem* sub, MIDISubSystemManager* mgr, int id, uint32_t checksum) {
  VT4UploadSlot* found = Slot(sub, id);
  if (found == nullptr) return;
  // The slot is let go before anything is dispatched: a stream may upload to the same id.
  VT4UploadSlot slot = *found;
  *found = VT4UploadSlot{};
  if (slot.bytesOffset != slot.size)
    SYSSUB_MsgAlertPrint("&wWarning, unexpected sxVT4FileUploadBytes for fileID=%d!  (%u != %u)\n", id,
                         slot.bytesOffset, slot.size);
  if (slot.bitsOffset != slot.size)
    SYSSUB_MsgAlertPrint("&wWarning, unexpected sxVT4FileUploadBits for fileID=%d!  (%u != %u)\n", id,
                         slot.bitsOffset, slot.size);
  const char* name = GetFlashFileName(id);
  const uint32_t sum = VT4FileChecksum(slot.buffer, slot.size);
  bool error = sum != checksum;
  if (id < 110) {
    bool written = false;
    if (error) {
      SYSSUB_MsgAlertPrint("&eChecksum error in compressed flash buffer! (%s, %u bytes, chk=%u, expected=%u)\n",
                           name, slot.size, sum, checksum);
    } else {
      const char* path = GetFlashFilePath(FileNameOf(id), true);
      written = path != nullptr && WriteFile(path, slot.buffer, slot.size);
    }
    if (written && id == 0) {
      // Every other frame lets go of its own boot script.
      MIDISysEx a;
      a.BeginFrame();
      const uint8_t body[] = {0x1F, 0x7E, 0x31, MIDITARGET_ALL, 0x27, 0, (uint8_t)OwnId()};
      a.PutBytes(body, (int)sizeof body);
      if (a.Finish() != 0) Velmor_Send_(mgr->velmor, MIDITARGET_ALL, nullptr, &a, -1, -1);
    }
    SYSSUB_MsgAlertPrint("&%c%s save to disk %s\n", written ? 'i' : 'c', name, written ? "SUCCEEDED" : "FAILED");
  } else if (error) {
    SYSSUB_MsgAlertPrint("&eChecksum error in compressed sysex buffer! (%s, %u bytes, chk=%u, expected=%u)\n", name,
                         slot.size, sum, checksum);
  } else {
    BatchStream(id, slot.buffer, slot.size);
  }
  // Frees the local copy. Until here its bytes still count in uploadBytes, so uploads begun by the
  // stream share the limit with it.
  Release(sub, &slot);
  // The host gets a reply frame for a checksum mismatch alone; a failed disk write shows up just
  // in the alert.
  if (error) {
    MIDISysEx a;
    VT4BeginHostReply(&a, (id & 1) ? 0x35 : 0x5A);
    a.PutByte((uint8_t)id);
    if (a.Finish() != 0) MIDISubSystemManager_Send(mgr, &a);
  }
}

void VT4DeleteFile(MIDISubSystemManager* mgr, int id, int sender) {
  // Passes over a request carrying this frame's own id, so a frame does not delete a file at its
  // own asking.
  if (sender == (mgr->frameId & 0x7F)) return;
  const char* path = GetFlashFilePath(FileNameOf(id), false);
  if (path != nullptr && unlink(path) == 0) SYSSUB_MsgAlertPrint("Deleted %s from disk.\n", GetFlashFileName(id));
}

void VT4RequestFile(VT4SubSystem* sub, int id) {
  const char* path = GetFlashFilePath(FileNameOf(id), false);
  uint32_t size = 0;
  uint8_t* data = path != nullptr ? ReadFile(path, &size) : nullptr;
  if (data == nullptr) {
    // Ids 0 and 2 may be absent without an alert.
    if (id != 0 && id != 2) SYSSUB_MsgAlertPrint("&eError reading %s\n", GetFlashFileName(id));
    return;
  }
  VT4Download* d = prax::PraxNew<VT4Download>();
  if (d == nullptr) {
    korvel::korvelFree(data);
    SYSSUB_MsgAlertPrint("ERROR--OUT OF MEMORY!  (%s:%i)\n", __FILE__, __LINE__);
    return;
  }
  *d = VT4Download{(uint8_t)id, data, size, 0, 0};
  // The id and size are announced before the download is queued, so they precede the data frames
  // sent by VT4DownloadStep.
  MIDISysEx a;
  VT4BeginHostReply(&a, 0x56);
  a.PutByte((uint8_t)id);
  a.PutN(size, 5);
  SendCharged(&a);
  // Once queued, the download owns data until VT4DownloadStep or VT4ReleaseTransfers frees both.
  // If queueing fails, nobody else holds them, so they are freed here.
  if (!sub->downloads.AddTail(d)) {
    korvel::korvelFree(data);
    prax::PraxDelete(d);
  }
}

// Sends one frame of the oldest download per call and answers false only when none waits; the next
// file starts after this one is closed. A 1000-byte file takes five calls: 480, 480 and 40 low-bit
// bytes, one frame of 143 packed bytes, then the checksum.
bool VT4DownloadStep(VT4SubSystem* sub) {
  void* head = nullptr;
  if (!sub->downloads.GetItemAt(0, head)) return false;
  VT4Download* d = static_cast<VT4Download*>(head);
  MIDISysEx a;
  if (d->phase == 0 && d->offset < d->size) {
    const uint32_t n = d->size - d->offset < (uint32_t)kDownloadBytes ? d->size - d->offset : kDownloadBytes;
    VT4BeginHostReply(&a, 0x57);
    a.PutByte(d->id);
    a.PutN(d->offset, 5);
    a.PutBytesStripped(d->data + d->offset, (int)n);
    SendCharged(&a);
    d->offset += n;
    if (d->offset >= d->size) d->phase = 1, d->offset = 0;
    return true;
  }
  // Reached with phase 0 only for an empty file, which then goes straight to the closing frame in
  // the same call.
  if (d->phase == 0) d->phase = 1, d->offset = 0;
  if (d->phase == 1 && d->offset < d->size) {
    const uint32_t k = d->size - d->offset < kDownloadBitsSource ? d->size - d->offset : kDownloadBitsSource;
    VT4BeginHostReply(&a, 0x58);
    a.PutByte(d->id);
    a.PutN(d->offset, 5);
    uint8_t packed[kDownloadBytes];
    // Rounds up so that a last group of fewer than 7 bytes still gets its packed byte; its unused
    // bits stay 0.
    const uint32_t groups = (k + 6) / 7;
    for (uint32_t g = 0; g < groups; g++) {
      uint8_t v = 0;
      for (uint32_t i = 0; i < 7 && 7 * g + i < k; i++)
        if (d->data[d->offset + 7 * g + i] & 0x80) v |= (uint8_t)(1 << i);
      packed[g] = v;
    }
    a.PutBytes(packed, (int)groups);
    SendCharged(&a);
    d->offset += k;
    if (d->offset >= d->size) d->phase = 2, d->offset = 0;
    return true;
  }
  VT4BeginHostReply(&a, 0x59);
  a.PutByte(d->id);
  // Taken over the full 8-bit file data, as in the check at the end of an upload.
  a.PutN(VT4FileChecksum(d->data, d->size), 5);
  SendCharged(&a);
  // Unlinked from the queue before its memory is freed.
  sub->downloads.RemoveHead();
  korvel::korvelFree(d->data);
  prax::PraxDelete(d);
  return true;
}

// Feeds the stream to a parser of its own and dispatches each completed message at once, under the
// source the manager currently holds. True means that every byte was fed in, not that a frame was
// found; false means no manager or no room, and messages dispatched before that stay in effect.
bool ParseBatchSysexStream(const uint8_t* data, uint32_t length) {
  MIDISubSystemManager* mgr = mdsubsys_mgr;
  if (mgr == nullptr) return false;
  MIDIParser parser("VT4 Batch sysex parser");
  for (uint32_t at = 0; at < length; at += 256) {
    const int chunk = length - at < 256 ? (int)(length - at) : 256;
    // Room is asked for chunk by chunk, as a frame may run on from one chunk into the next.
    if (!parser.EnsureHasRoomForMoreBytes(chunk)) return false;
    for (int i = 0; i < chunk; i++) {
      MIDITimedMsg m = {};
      if (parser.Parse(data[at + (uint32_t)i], &m))
        MIDISubSystemManager_HandleMsg(mgr, &parser.GetSysEx(), &m, mgr->curSource, -1);
    }
  }
  return true;
}

// Drops all pending uploads and downloads, with their buffers; each slot also returns its share of
// uploadBytes.
void VT4ReleaseTransfers(VT4SubSystem* sub) {
  for (VT4UploadSlot& slot : sub->uploads) Release(sub, &slot);
  void* p = nullptr;
  while (sub->downloads.RemoveHead(p)) {
    VT4Download* d = static_cast<VT4Download*>(p);
    korvel::korvelFree(d->data);
    prax::PraxDelete(d);
  }
}
