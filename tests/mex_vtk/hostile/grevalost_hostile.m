% grevalost under hostile arguments (see hostile_pass).
labels = zeros (6, 6, 6);
labels(2:4, 2:5, 3:4) = 1;
hostile_pass ('grevalost', {{labels, [1 2 0.5]}, 1});
disp PASS
