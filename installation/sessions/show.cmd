| Command file of the run command's show session (sh scripts/run.sh): shows
| the sample runs 1001 (a direct beam), 1002 and 1003 (two samples) and keeps
| their pages and I(q) tables.
| "Print page" and print write the page to printed-<n>.ps here (lpacol).
set Printer = st600
set Log on
set IqKeepShow on
set Compress off
set PsKeep = All
show 1001-1003
