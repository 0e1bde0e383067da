# Makes each line of text safe inside a PostScript string "( ... )" of the
# parameter page: a backslash and both parentheses get a backslash, "@" (the
# mark of the placeholders in paramtbl.qtf) is written as its octal escape so
# that no value can look like a placeholder, and control characters become
# blanks. One output line per input line.
s/\\/\\\\/g
s/(/\\(/g
s/)/\\)/g
s/@/\\100/g
s/[[:cntrl:]]/ /g
