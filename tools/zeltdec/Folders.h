// Output folders made as they are needed.
#ifndef ZELTDEC_FOLDERS_H
#define ZELTDEC_FOLDERS_H

#include "FileName.h"

// Makes the folder and every missing folder above it, or throws
// CToolError(ZELTDEC_OUTPUT).
void CreateFolders(const CFileName &folder);

#endif
