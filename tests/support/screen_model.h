// What a terminal shows after a program's output: a grid of cells with a
// cursor, fed the bytes written to a pseudo-terminal. It follows xterm for
// the controls line editors use (auto-margin with a pending wrap, cursor
// moves, erasing, inserting and deleting characters) and reflows on a change
// of width as tmux, VTE and kitty do. A multibyte UTF-8 character takes one
// cell; colours and other attributes are dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ScreenModel {
	explicit ScreenModel(int row_count = 24, int column_count = 80);

	// Interprets the bytes; a sequence cut between two calls continues.
	void Feed(std::string_view bytes);
	// Changes the width, re-wrapping each line that wrapped at the old one.
	void Resize(int new_columns);

	// The row's text without its trailing blanks; "" for a row off the screen.
	std::string Row(int r) const;
	// All rows, the empty ones at the bottom left out.
	std::vector<std::string> Rows() const;
	// The non-empty rows joined by "\n", for failure messages.
	std::string Text() const;
	int CursorRow() const;
	int CursorColumn() const;
	// Whether row `r` was wrapped onto the next one by the auto-margin.
	bool Continues(int r) const;

	int rows;
	int columns;

	// The rest is the model's own state and steps.
	enum class State { GROUND, ESCAPE, ESCAPE_INTERMEDIATE, CSI, STRING, STRING_ESCAPE, SS3 };
	struct Line {
		std::vector<std::string> cells; // one character each; " " is blank
		bool continues = false;
	};
	struct Cursor {
		int row = 0;
		int column = 0;
		bool wrap_pending = false;
	};

	void Control(char byte);
	void Escape(char byte);
	void CsiByte(char byte);
	void Csi(char final_byte);
	void Print(const std::string &character);
	void LineFeed();
	void ScrollUp();
	void Erase(int row, int from, int to); // cells [from, to) of the row
	int Parameter(std::size_t index, int fallback) const;

	std::vector<Line> lines;
	Cursor cursor;
	Cursor saved;
	bool insert_mode = false;
	State state = State::GROUND;
	std::string csi_parameters; // the parameter bytes of the sequence read
	bool csi_ignored = false;   // private or with intermediates: not acted on
	std::vector<int> parameters;
	std::string utf8;          // a character's bytes so far
	std::size_t utf8_left = 0; // continuation bytes it still needs
};
