% mulverac under hostile arguments (see hostile_pass).
hostile_pass ('mulverac', {{magic(6)(:, 1:3), [0.1 0.5 1]}, 1});
disp PASS
