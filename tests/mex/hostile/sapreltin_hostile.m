% sapreltin under hostile arguments (see hostile_pass).
% A grid of 2^20 x 5 x 6 points is a big answer the caller may ask for.
hostile_pass ('sapreltin', {{1.3, 0.7, 4, 5, 6}, 1}, 'no_large', 3:5);
disp PASS
