function [F, V] = irregular_mesh (k, seed)
  % [F, V] = irregular_mesh (k, seed): an open, bumpy, irregular triangle mesh
  % of a k x k grid of jittered vertices, each cell cut along a random
  % diagonal, faces in random order, plus one last vertex that no face uses.
  rand ('state', seed);
  [x, y] = ndgrid (1:k, 1:k);
  V = [x(:) + 0.3 * (rand (k * k, 1) - 0.5), y(:) + 0.3 * (rand (k * k, 1) - 0.5), 0.5 * rand(k * k, 1)];
  id = @(a, b) a + k * (b - 1);
  [i, j] = ndgrid (1:k-1, 1:k-1);
  i = i(:);
  j = j(:);
  a = id (i, j); b = id (i + 1, j); c = id (i + 1, j + 1); d = id (i, j + 1);
  flip = rand (numel (i), 1) < 0.5;
  F = [a b c; a c d];
  F([flip; false(numel (i), 1)], :) = [a(flip) b(flip) d(flip)];
  F([false(numel (i), 1); flip], :) = [b(flip) c(flip) d(flip)];
  F = F(randperm (rows (F)), :);
  V(end + 1, :) = [k / 2, k / 2, 5];
end
