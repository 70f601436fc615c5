(() => {
  const root = document.getElementById("root");
  const key = Object.keys(root).find((name) => name.startsWith("__reactContainer$"));
  const stack = [root[key].stateNode.current];
  while (stack.length > 0) {
    const fiber = stack.pop();
    if (!fiber) continue;
    const value = fiber.memoizedProps && fiber.memoizedProps.value;
    if (value && typeof value.getState === "function" && typeof value.subscribe === "function") return value;
    stack.push(fiber.sibling, fiber.child);
  }
  throw new Error("store not found");
})()
