% trunsavel under hostile arguments (see hostile_pass).
xy = [0 2 0 2 1; 0 2 2 0 5];
nodes = [xy; zeros(6, columns (xy))];
hostile_pass ('trunsavel', {{[1 2], [3 4], nodes}, 1});
disp PASS
