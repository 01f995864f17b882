// A terminal screen fed a program's output, for tests on a pseudo-terminal.
#include "screen_model.h"

#include <algorithm>

namespace
{

// A cell holds one character as its UTF-8 bytes. An erased cell equals a printed space, so the two
// cannot be told apart later.
const std::string BLANK = " ";
const std::string REPLACEMENT = "\xEF\xBF\xBD"; // U+FFFD for a broken UTF-8 sequence

bool IsBlank(const std::string &cell)
{
	return cell == BLANK;
}

} // namespace

// At least one row and one column, so the cursor has a cell to stand on. `lines` is sized from the
// members, not the arguments, so both must be declared before it.
ScreenModel::ScreenModel(int row_count, int column_count)
    : rows(std::max(1, row_count)), columns(std::max(1, column_count)),
      lines(rows, Line{std::vector<std::string>(columns, BLANK)})
{
}

// A state machine over single bytes. The state, the partial character and the parameters live in
// the object, so output may be fed in pieces cut anywhere, even inside a sequence.
void ScreenModel::Feed(std::string_view bytes)
{
	for (char byte : bytes) {
		const auto b = static_cast<unsigned char>(byte);
		switch (state) {
		case State::GROUND:
			if (utf8_left > 0) {
				if ((b & 0xC0) == 0x80) {
					utf8 += byte;
					if (--utf8_left == 0)
						Print(utf8);
					continue;
				}
				// The byte that broke the character is not used up: after one replacement it is
				// handled afresh below, so E2 41 shows U+FFFD and then "A".
				utf8_left = 0;
				Print(REPLACEMENT);
			}
			if (b < 0x20) {
				Control(byte);
			} else if (b < 0x7F) {
				Print(std::string(1, byte));
			} else if (b >= 0xC2 && b <= 0xF4) {
				utf8.assign(1, byte);
				// Continuation bytes still to come: E2 is at least E0 but below F0, so two.
				utf8_left = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
			} else if (b != 0x7F) {
				Print(REPLACEMENT);
			}
			break;
		case State::ESCAPE: Escape(byte); break;
		// Further intermediates are skipped, and the first byte from 0x30 up ends the sequence
		// without being printed, as the B of ESC ( B.
		case State::ESCAPE_INTERMEDIATE:
			if (b < 0x20)
				Control(byte);
			else if (b >= 0x30)
				state = State::GROUND;
			break;
		case State::CSI: CsiByte(byte); break;
		// The text of a title or other string is swallowed until BEL, CAN, SUB or ESC \.
		case State::STRING:
			if (b == 0x07 || b == 0x18 || b == 0x1A)
				state = State::GROUND;
			else if (b == 0x1B)
				state = State::STRING_ESCAPE;
			break;
		case State::STRING_ESCAPE:
			state = State::GROUND;
			// An ESC not followed by a backslash ends the string too, and starts a sequence of its
			// own.
			if (byte != '\\')
				Escape(byte);
			break;
		case State::SS3:
			if (b < 0x20)
				Control(byte);
			else
				state = State::GROUND;
			break;
		}
	}
}

void ScreenModel::Control(char byte)
{
	switch (byte) {
	case '\b':
		cursor.column = std::max(0, cursor.column - 1);
		cursor.wrap_pending = false;
		break;
	// Stops are every 8 columns: column 10 goes to 16, or to the last column if that is nearer.
	case '\t': cursor.column = std::min(columns - 1, (cursor.column / 8 + 1) * 8); break;
	case '\n':
	case '\v':
	case '\f': LineFeed(); break;
	case '\r':
		cursor.column = 0;
		cursor.wrap_pending = false;
		break;
	case 0x18: // CAN and SUB end a sequence
	case 0x1A: state = State::GROUND; break;
	case 0x1B: state = State::ESCAPE; break;
	default: break; // BEL and the rest show nothing
	}
}

void ScreenModel::Escape(char byte)
{
	const auto b = static_cast<unsigned char>(byte);
	// Set first, so that cases below that choose no other state end the sequence.
	state = State::GROUND;
	if (b < 0x20) { // done inside the sequence, which goes on unless cancelled
		Control(byte);
		if (b != 0x18 && b != 0x1A)
			state = State::ESCAPE;
		return;
	}
	if (b < 0x30) { // ESC ( B and the like
		state = State::ESCAPE_INTERMEDIATE;
		return;
	}
	switch (byte) {
	case '[':
		state = State::CSI;
		csi_parameters.clear();
		csi_ignored = false;
		break;
	case ']':
	case 'P':
	case 'X':
	case '^':
	case '_': state = State::STRING; break;
	case 'O': state = State::SS3; break;
	// One slot, shared with ESC [ s and ESC [ u; it keeps a pending wrap as well as the position.
	case '7': saved = cursor; break;
	case '8': cursor = saved; break;
	case 'D': LineFeed(); break;
	case 'E':
		LineFeed();
		cursor.column = 0;
		break;
	case 'M': // reverse index: up a row, scrolling down at the top
		if (cursor.row == 0) {
			lines.pop_back();
			lines.insert(lines.begin(), Line{std::vector<std::string>(columns, BLANK)});
		} else {
			cursor.row--;
		}
		cursor.wrap_pending = false;
		break;
	case 'c': *this = ScreenModel(rows, columns); break;
	default: break; // ESC =, ESC > and others change nothing shown
	}
}

void ScreenModel::CsiByte(char byte)
{
	const auto b = static_cast<unsigned char>(byte);
	if (b < 0x20) {
		Control(byte);
	} else if ((b >= 0x3C && b <= 0x3F) || b < 0x30) {
		// ESC [ ? ... and other private forms, or intermediates
		csi_ignored = true;
	} else if (b < 0x40) {
		csi_parameters += byte;
	} else if (b < 0x7F) {
		state = State::GROUND;
		// A private form such as ESC [ ? 25 l is still read up to its final byte, so none of it is
		// printed, and is then dropped.
		if (!csi_ignored)
			Csi(byte);
	}
}

// A zero counts as left out: ESC [ H and ESC [ 0;0 H both go to the top left.
int ScreenModel::Parameter(std::size_t index, int fallback) const
{
	if (index >= parameters.size() || parameters[index] == 0)
		return fallback;
	return parameters[index];
}

void ScreenModel::Csi(char final_byte)
{
	// There is always a first parameter, 0 for an empty string; "5;12" gives 5 and 12. The cap of
	// 10000 keeps long digit runs, and the sums made with them below, from overflowing.
	parameters.assign(1, 0);
	for (char c : csi_parameters) {
		if (c == ';')
			parameters.push_back(0);
		else if (c >= '0' && c <= '9')
			parameters.back() = std::min(10000, parameters.back() * 10 + (c - '0'));
	}
	const int n = Parameter(0, 1);
	int &row = cursor.row;
	int &column = cursor.column;
	std::vector<std::string> &cells = lines[row].cells;
	auto clamp = [](int value, int limit) { return std::clamp(value, 0, limit - 1); };
	switch (final_byte) {
	case 'A': row = clamp(row - n, rows); break;
	case 'B': row = clamp(row + n, rows); break;
	case 'C': column = clamp(column + n, columns); break;
	case 'D': column = clamp(column - n, columns); break;
	case 'E':
		row = clamp(row + n, rows);
		column = 0;
		break;
	case 'F':
		row = clamp(row - n, rows);
		column = 0;
		break;
	case 'G':
	case '`': column = clamp(n - 1, columns); break;
	case 'd': row = clamp(n - 1, rows); break;
	case 'H':
	case 'f':
		// Positions are sent from 1 and kept from 0: ESC [ 5;10 H means row 4, column 9.
		row = clamp(n - 1, rows);
		column = clamp(Parameter(1, 1) - 1, columns);
		break;
	case 'J':
		switch (Parameter(0, 0)) {
		case 0:
			Erase(row, column, columns);
			for (int r = row + 1; r < rows; r++)
				Erase(r, 0, columns);
			break;
		case 1:
			for (int r = 0; r < row; r++)
				Erase(r, 0, columns);
			Erase(row, 0, column + 1);
			break;
		default:
			for (int r = 0; r < rows; r++)
				Erase(r, 0, columns);
			break;
		}
		break;
	case 'K':
		switch (Parameter(0, 0)) {
		case 0: Erase(row, column, columns); break;
		case 1: Erase(row, 0, column + 1); break;
		default: Erase(row, 0, columns); break;
		}
		break;
	case 'P': {
		// Limited to the cells from the cursor on, so that the row keeps its width: at column 78
		// of 80, a count of 5 removes two and adds two blanks.
		const int count = std::min(n, columns - column);
		cells.erase(cells.begin() + column, cells.begin() + column + count);
		cells.insert(cells.end(), count, BLANK);
		break;
	}
	case '@': {
		const int count = std::min(n, columns - column);
		cells.insert(cells.begin() + column, count, BLANK);
		cells.resize(columns);
		break;
	}
	case 'X': Erase(row, column, std::min(columns, column + n)); break;
	case 'h':
	case 'l':
		for (std::size_t i = 0; i < parameters.size(); i++)
			if (parameters[i] == 4)
				insert_mode = final_byte == 'h';
		return;
	case 's': saved = cursor; return;
	case 'u': cursor = saved; return;
	default: return; // SGR and the rest change nothing shown
	}
	// Moves and erasures cancel a pending wrap, so the next character lands at the cursor. The
	// cases that return above keep it: a colour change at the right edge must not stop the wrap.
	cursor.wrap_pending = false;
}

// Filling the last column only marks a wrap as pending; the next character makes it. A line
// exactly as wide as the screen, followed by CR LF, thus leaves no empty row. Each character takes
// one cell, whatever its display width.
void ScreenModel::Print(const std::string &character)
{
	if (cursor.wrap_pending) {
		// Marked before the line feed, which may scroll and leave `cursor.row` naming another
		// line.
		lines[cursor.row].continues = true;
		LineFeed();
		cursor.column = 0;
	}
	std::vector<std::string> &cells = lines[cursor.row].cells;
	if (insert_mode) {
		cells.insert(cells.begin() + cursor.column, character);
		cells.pop_back();
	} else {
		cells[cursor.column] = character;
	}
	if (cursor.column == columns - 1)
		cursor.wrap_pending = true;
	else
		cursor.column++;
}

// The column stays as it is; only a carriage return or the caller resets it.
void ScreenModel::LineFeed()
{
	if (cursor.row == rows - 1)
		ScrollUp();
	else
		cursor.row++;
	cursor.wrap_pending = false;
}

void ScreenModel::ScrollUp()
{
	lines.erase(lines.begin());
	lines.push_back(Line{std::vector<std::string>(columns, BLANK)});
}

// Blanks the cells from `from` up to but not including `to`. Once its right end is erased, a row
// no longer runs on into the next, so Resize will not join them.
void ScreenModel::Erase(int row, int from, int to)
{
	std::fill(lines[row].cells.begin() + from, lines[row].cells.begin() + to, BLANK);
	if (to == columns)
		lines[row].continues = false;
}

// Lays the text out again at a new width with the same number of rows: wrapped rows are joined,
// trimmed and cut anew, and the cursor follows its character.
void ScreenModel::Resize(int new_columns)
{
	new_columns = std::max(1, new_columns);
	// The logical lines: rows joined where one continues on the next. The
	// cursor is kept as an offset into its line; a pending wrap puts it
	// just past the last column.
	struct Logical {
		std::vector<std::string> cells;
		int cursor = -1;
		bool wrap_pending = false;
	};
	std::vector<Logical> logical;
	std::size_t cursor_line = 0;
	for (int r = 0; r < rows; r++) {
		if (r == 0 || !lines[r - 1].continues)
			logical.emplace_back();
		Logical &line = logical.back();
		if (r == cursor.row) {
			// Taken before this row's cells are appended: at 10 columns, column 3 of a line's
			// second row is offset 13.
			line.cursor = static_cast<int>(line.cells.size()) + cursor.column +
			              (cursor.wrap_pending ? 1 : 0);
			line.wrap_pending = cursor.wrap_pending;
			cursor_line = logical.size() - 1;
		}
		line.cells.insert(line.cells.end(), lines[r].cells.begin(), lines[r].cells.end());
	}
	for (Logical &line : logical) {
		auto keep = static_cast<int>(line.cells.size());
		// Trailing blanks go, but not those before the cursor, whose offset must stay inside the
		// line. Lines without the cursor have -1 and may shrink to nothing.
		while (keep > 0 && keep > line.cursor && IsBlank(line.cells[keep - 1]))
			keep--;
		line.cells.resize(keep);
	}
	// Empty rows below the cursor give way before rows at the top do.
	while (logical.size() > cursor_line + 1 && logical.back().cells.empty())
		logical.pop_back();

	std::vector<Line> laid;
	Cursor moved;
	for (const Logical &line : logical) {
		const auto size = static_cast<int>(line.cells.size());
		// Rounded up, with one row for an empty line: 25 cells at 10 columns take 3 rows.
		int count = std::max(1, (size + new_columns - 1) / new_columns);
		if (line.cursor >= 0) {
			// The wrap stays pending only if the offset falls on the new right edge: at 10
			// columns, offset 20 is then column 9 of the line's second row, and otherwise column 0
			// of its third.
			moved.wrap_pending =
			    line.wrap_pending && line.cursor > 0 && line.cursor % new_columns == 0;
			const int at = line.cursor - (moved.wrap_pending ? 1 : 0);
			moved.row = static_cast<int>(laid.size()) + at / new_columns;
			moved.column = at % new_columns;
			// A cursor just past the text may need a row that the cells alone would not.
			count = std::max(count, at / new_columns + 1);
		}
		for (int i = 0; i < count; i++) {
			Line row{std::vector<std::string>(new_columns, BLANK), i + 1 < count};
			const int from = std::min(size, i * new_columns);
			const int to = std::min(size, from + new_columns);
			std::copy(line.cells.begin() + from, line.cells.begin() + to,
			          row.cells.begin());
			laid.push_back(std::move(row));
		}
	}
	// Rows that no longer fit are lost from the top, and the cursor moves up with the rest.
	const int dropped = std::max(0, static_cast<int>(laid.size()) - rows);
	laid.erase(laid.begin(), laid.begin() + dropped);
	while (static_cast<int>(laid.size()) < rows)
		laid.push_back(Line{std::vector<std::string>(new_columns, BLANK)});
	moved.row = std::max(0, moved.row - dropped);

	lines = std::move(laid);
	columns = new_columns;
	cursor = moved;
	// The saved position is not carried along with the text, only kept within the new width.
	saved.column = std::min(saved.column, columns - 1);
	saved.wrap_pending = false;
}

std::string ScreenModel::Row(int r) const
{
	if (r < 0 || r >= rows)
		return "";
	const std::vector<std::string> &cells = lines[r].cells;
	auto end = cells.end();
	while (end != cells.begin() && IsBlank(*(end - 1)))
		--end;
	std::string text;
	for (auto cell = cells.begin(); cell != end; ++cell)
		text += *cell;
	return text;
}

// Empty rows at the bottom are dropped but those between stay, so an index here is still the
// screen's row number.
std::vector<std::string> ScreenModel::Rows() const
{
	std::vector<std::string> shown;
	shown.reserve(static_cast<std::size_t>(rows));
	for (int r = 0; r < rows; r++)
		shown.push_back(Row(r));
	while (!shown.empty() && shown.back().empty())
		shown.pop_back();
	return shown;
}

// Unlike Rows, this skips empty rows in the middle too, so line numbers in it need not match the
// screen.
std::string ScreenModel::Text() const
{
	std::string text;
	for (const std::string &row : Rows()) {
		if (row.empty())
			continue;
		if (!text.empty())
			text += '\n';
		text += row;
	}
	return text;
}

int ScreenModel::CursorRow() const
{
	return cursor.row;
}

int ScreenModel::CursorColumn() const
{
	return cursor.column;
}

bool ScreenModel::Continues(int r) const
{
	return r >= 0 && r < rows && lines[r].continues;
}
