% kolmerant under hostile arguments (see hostile_pass).
T = reshape (1:20, 5, 4);
[X, Y] = ndgrid (linspace (1, 5, 5), linspace (1, 4, 4));
hostile_pass ('kolmerant', {{T, X + 0.3, Y - 0.2}, 1});
disp PASS
