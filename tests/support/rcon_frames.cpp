// The frames zqterm and a server exchange, made and read by the tests.
#include "rcon_frames.h"

#include "huffman.h"

// Builds the tree on first use; later calls find huff_root set and do nothing.
static void NeedHuffTree()
{
	if (huff_root == nullptr)
		BuildHuffTree();
}

Bytes PrintFrame(const std::string &text, bool compressed)
{
	Bytes message = {0xFF, 0xFF, 0xFF, 0xFF, 'n'};
	Bytes body = BytesOf(text);
	message.insert(message.end(), body.begin(), body.end());
	message.push_back(0);
	if (!compressed) {
		// A stored frame is 0xFF and then the message as it is, so the text "a" gives FF FF FF FF
		// FF 6E 61 00.
		Bytes frame = {0xFF};
		frame.insert(frame.end(), message.begin(), message.end());
		return frame;
	}
	NeedHuffTree();
	Bytes frame(static_cast<std::size_t>(HuffFrameCapacity(static_cast<int>(message.size()))));
	int length = HuffCompress(message.data(), static_cast<int>(message.size()), frame.data());
	frame.resize(static_cast<std::size_t>(length));
	return frame;
}

Bytes ExpandedFrame(const Bytes &frame)
{
	NeedHuffTree();
	Bytes message(4096);
	int length = HuffExpand(frame.data(), static_cast<int>(frame.size()), message.data(), 4096);
	message.resize(static_cast<std::size_t>(length));
	return message;
}

std::string RconCommandOf(const Bytes &frame)
{
	if (frame.empty())
		return "";
	Bytes message = ExpandedFrame(frame);
	std::string text(message.begin(), message.end());
	const std::string prefix = "\xFF\xFF\xFF\xFFrcon pw ";
	// The prefix test comes first, so back() is never asked of an empty string.
	if (text.rfind(prefix, 0) != 0 || text.back() != 0)
		return "not a request: " + HexDump(frame);
	// The prefix ends in a space, so the final zero lies past it and the length cannot wrap: 19
	// bytes less 12 less 1 leave "status".
	return text.substr(prefix.size(), text.size() - prefix.size() - 1);
}
