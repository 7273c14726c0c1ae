#include "unpacker/UnpackEngineAccess.h"

// Placeholder until the extraction engine lands: no job starts.
namespace zubri {

void CUnpackEngineAccess::Start(CUnpackJob&) {}
void CUnpackEngineAccess::CancelAndWait(CUnpackJob&) {}

} // namespace zubri
