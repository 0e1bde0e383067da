| kavex.cmd: run once when kavex starts, after the default settings.
| One command per line; lines beginning with | or ; are comments.
| Type "commands" in the keyboard window, or press the help window's
| buttons, for the list of commands and settings.
;
| Keep a copy of the log window's result lines in log.txt.
set Log on
| Keep the I(q) tables of shown runs, uncompressed, and all three pages.
set IqKeepShow on
set Compress off
set PsKeep = All
| Printer for the print command and for Print on (st600: the colour printer).
set Printer = st600
| Settings kept from an earlier session can be read back with:
| readtbl session.tbl
| and the current ones written with: writetbl session.tbl
get Log
