% Morquelin under hostile arguments (see hostile_pass).
hostile_pass ('Morquelin', {{[4 5], 0.3, -0.6, 2.7}, 1});
disp PASS
