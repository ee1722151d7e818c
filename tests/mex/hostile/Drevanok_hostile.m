% Drevanok under hostile arguments (see hostile_pass).
hostile_pass ('Drevanok', {{[0 0], [3 4], 0.1, -0.2, 2, [10 12], 1}, 1});
disp PASS
