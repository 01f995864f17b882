// A game server's answer, expanded, checked and measured as zqterm does.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "huffman.h"
#include "messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	static bool built = (BuildHuffTree(), true);
	(void)built;
	if (size >= MAX_MESSAGE_LENGTH)
		return 0; // zqterm refuses such a datagram before expanding it
	static std::uint8_t message[MAX_MESSAGE_LENGTH];
	std::memset(message, 0, sizeof(message));
	int count = HuffExpand(data, static_cast<int>(size), message, MAX_MESSAGE_LENGTH);
	if (count > MAX_MESSAGE_LENGTH || !CheckPrintMessage(message, count))
		return 0;
	int text = PrintTextLength(message, count);
	if (text < 0 || PRINT_TEXT_OFFSET + text > count)
		std::abort();
	return 0;
}
