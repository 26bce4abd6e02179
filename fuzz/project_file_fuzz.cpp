// Fuzz target: the reader of project files (a settings file whose 'qprj' message holds "layout"
// and "project"), fed the bytes as a file. A file that reads gives a project message that
// flattens and reads back the same; any other file is refused with -1 and no project.
#include "app/util/SettingsFolder.h"
#include "app/windows/VexoStandardWindow.h"
#include "fuzz/FuzzSupport.h"
#include "korvel/reflector/StorageReflectConstants.h"
#include "korvel/zlib/ZLibCodec.h"

using namespace vexo;

void FuzzSeeds(vantrel_fuzz::SeedWriter& seeds) {
  korvel::Message file(VexoStandardWindow::kProjectFileCode);
  (void)file.AddMessage("layout", korvel::GetMessageFromPool(VexoStandardWindow::kLayoutFileCode));
  korvel::MessageRef project = korvel::GetMessageFromPool(VexoStandardWindow::kProjectMessageCode);
  korvel::MessageRef kids = korvel::GetMessageFromPool();
  korvel::MessageRef config = korvel::GetMessageFromPool();
  (void)config()->AddMessage(korvel::PR_NAME_NODEDATA, korvel::GetMessageFromPool());
  (void)kids()->AddMessage("config", config);
  (void)project()->AddMessage(korvel::PR_NAME_NODECHILDREN, kids);
  (void)project()->AddString("saveto", "/shows/opening.night.okvProject");
  (void)project()->AddInt32("proj_format", 9);
  (void)file.AddMessage("project", project);
  seeds.AddFlattened(file);
  korvel::ByteBufferRef flat = korvel::GetByteBufferFromPool(file.FlattenedSize());
  if (!flat.IsValid()) return;
  file.Flatten(flat()->GetData());
  korvel::ZLibCodec codec(9);
  const korvel::ByteBufferRef packed = codec.Deflate(*flat(), true);
  if (packed.IsValid()) seeds.Add(packed()->GetData(), packed()->GetSize());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  const std::string path = vantrel_fuzz::ScratchPath("project");
  FUZZ_CHECK(vantrel_fuzz::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size)));
  korvel::MessageRef file, project;
  const korvel::status_t result = VexoStandardWindow::ReadProjectFile(path.c_str(), file, project);
  FUZZ_CHECK(result == korvel::B_NO_ERROR || result == korvel::B_ERROR);
  FUZZ_CHECK((result == korvel::B_NO_ERROR) == project.IsValid());
  if (project.IsValid()) {
    FUZZ_CHECK(file()->what == VexoStandardWindow::kProjectFileCode);
    vantrel_fuzz::CheckMessageRoundTrip(*project());
  }
  return 0;
}
