// An archive read from standard input ("-" as its name).
#include "bagextract.h"

int ArchiveFromStandardInput()
{
	int file = PackArchiveFromStandardInput();
	archive_path = PACK_STANDARD_INPUT_NAME;
	return file;
}
