% ferumbalt under hostile arguments (see hostile_pass).
hostile_pass ('ferumbalt', {{[0 1 2 5 -1; 0 0 1 2 3; 1 1 1 0 0], [0 1 3 4; 0 0 1 1; 2 2 0 1]}, 2});
disp PASS
