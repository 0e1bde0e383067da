// qtf2ps FILE: the page converter. Writes the PostScript of a page text file on
// standard output: a prolog that defines every operator of the page vocabulary,
// the page text copied through unchanged (plain PostScript in it, such as the
// map picture's image and its hexadecimal data, runs as it stands), then showpage.
//
// Page geometry: one page unit is 1/4 point. Page x runs up the sheet and page
// y to the right (x' = y/4, y' = x/4), so a graph (larger data y at smaller page
// y) reads upright once the I(q) viewer turns the sheet a quarter clockwise;
// texts under gsRot270 (map label, parameter page) read upright on the unturned
// sheet, and the map picture shows column 1 at the left and row 1 at the bottom.
// Texts are drawn with a font flipped to match, so no text is mirrored.
// Texts in the list form (the parameter page holds run-file text) are Latin-1:
// codes from 160 up are drawn as their Latin-1 letters, ASCII as in the
// standard encoding.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace {

const char* const Prolog = R"PS(%!PS-Adobe-3.0
%%Creator: qtf2ps
%%Pages: 1
%%EndComments
%%BeginProlog
/qtfdict 64 dict def
qtfdict begin
/gs {gsave} bind def
/gr {grestore} bind def
% Turned a quarter clockwise on the sheet: page x becomes page y.
/gsRot270 {gsave 90 rotate} bind def
% r g b, 0 to 256: the colour of what follows, lines and texts alike.
/pC {3 {256 div 3 1 roll} repeat setrgbcolor} bind def
/PC {} def
/fC {pC} bind def
/SP {setlinewidth pop} bind def
/CB {4 2 roll rectclip} bind def
/M {moveto} bind def
/PP {{rlineto} repeat} bind def
/S {stroke} bind def
/n {newpath} bind def
% fontname size: select the font, upright in page units (page y runs the other way).
/qtffont {/qsz exch def findfont [qsz 0 0 qsz neg 0 0] makefont setfont} bind def
% base new ANSIFont: new is the base font in ISO Latin 1; leaves new.
/ANSIFont {
  exch findfont dup length dict begin
    {1 index /FID ne {def} {pop pop} ifelse} forall
    /Encoding ISOLatin1Encoding def
  currentdict end 1 index exch definefont pop
} bind def
% n1 .. n9 name font: the font at the size n4.
/font {/qfn exch def 9 array astore 3 get qfn exch qtffont} bind def
% The list form: [(text)] [size] [face] [[0 0]].
/FSl 64 def
/FSm 50 def
% base new L1Font: new is the base font with the Latin-1 letters at 160 and
% above (run-file text such as a user's name is Latin-1) and the standard
% encoding below, so that ASCII text is drawn as before.
/L1Font {
  exch findfont dup length dict begin
    {1 index /FID ne {def} {pop pop} ifelse} forall
    /Encoding [StandardEncoding 0 160 getinterval aload pop
               ISOLatin1Encoding 160 96 getinterval aload pop] def
  currentdict end definefont pop
} bind def
/Helvetica /Helvetica-L1 L1Font
/Helvetica-Bold /Helvetica-Bold-L1 L1Font
/Fhr /Helvetica-L1 def
/Fhb /Helvetica-Bold-L1 def
/listfont {pop 0 get exch 0 get qtffont 0 get} bind def
/lShow {listfont show} bind def
/rShow {listfont dup stringwidth pop neg 0 rmoveto show} bind def
/Cshow {show} bind def
end
%%EndProlog
%%Page: 1 1
qtfdict begin
[0 0.25 0.25 0 0 0] concat
2 setlinewidth 1 setlinejoin 1 setlinecap
/Helvetica 43 qtffont
0 0 0 setrgbcolor
)PS";

const char* const Trailer = "end\nshowpage\n%%EOF\n";

}  // namespace

int main(int argc, char** argv) {
    const char* const usage =
        "usage: qtf2ps FILE\n"
        "Writes the PostScript of the page text FILE (a .qtf page of kavex, such as a\n"
        "kept page PS/q001001.qtf) on standard output: qtf2ps FILE > FILE.ps\n";
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::cout << usage;
        return std::cout.flush() ? 0 : 1;
    }
    if (argc != 2 || argv[1][0] == '-') {
        if (argc == 2) std::cerr << "qtf2ps: unknown option " << argv[1] << "\n";
        std::cerr << usage;
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "qtf2ps: can't read " << argv[1] << "\n";
        return 1;
    }
    // The page is copied through in pieces: a map page of megabytes needs no
    // memory of its size.
    std::cout << Prolog;
    char buf[1 << 16];
    char last = '\n';
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        std::cout.write(buf, in.gcount());
        last = buf[in.gcount() - 1];
    }
    // The last line of a page may lack its line feed (the parameter page's footer).
    if (last != '\n') std::cout << '\n';
    std::cout << Trailer;
    std::cout.flush();
    return std::cout ? 0 : 1;
}
