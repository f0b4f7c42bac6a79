document.getElementById("app").textContent = "Quarrow 测试页";
