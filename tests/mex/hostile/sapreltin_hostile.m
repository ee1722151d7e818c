% sapreltin under hostile arguments (see hostile_pass).
hostile_pass ('sapreltin', {{1.3, 0.7, 4, 5, 6}, 1});
disp PASS
