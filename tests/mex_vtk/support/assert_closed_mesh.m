function assert_closed_mesh (f, n)
  % assert_closed_mesh (f, n): the triangles f (3 x m, 0-based indices of n
  % vertices) form a closed, consistently wound surface: every edge is in
  % exactly two triangles, once in each direction.
  assert (rows (f), 3);
  assert (columns (f) > 0, 'no triangles');
  assert (all (f(:) >= 0 & f(:) < n & f(:) == fix (f(:))), 'indices outside 0..n-1');
  e = [f([1 2], :), f([2 3], :), f([3 1], :)]';
  key = e(:, 1) * n + e(:, 2);
  assert (numel (unique (key)) == numel (key), 'a directed edge appears twice');
  back = e(:, 2) * n + e(:, 1);
  assert (all (ismember (back, key)), 'an edge is in one triangle only');
end
