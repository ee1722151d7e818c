% prensolk under hostile arguments (see hostile_pass).
hostile_pass ('prensolk', {{reshape(linspace (-4, 5, 20), 5, 4), [3 5 4 10 -2 0.5], -1.5, 0.75, 0}, 1});
disp PASS
