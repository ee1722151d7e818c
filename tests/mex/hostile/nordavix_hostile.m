% nordavix under hostile arguments (see hostile_pass).
hostile_pass ('nordavix', {{magic(4)(:, 1:3), magic(4) - 3}, 1});
disp PASS
